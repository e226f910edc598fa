#include "news/news_http.hpp"

namespace kestrune::news {

boost::asio::awaitable<net::HttpResult> news_http_get(net::HttpClient& client, std::string url) {
  // Named, not a braced temporary in the await: g++ 12 mishandles those in coroutine arguments.
  net::HttpRequest request{.url = std::move(url), .timeout = news_http_timeout, .max_body_bytes = news_max_body_bytes};
  co_return co_await client.send(std::move(request));
}

}  // namespace kestrune::news
