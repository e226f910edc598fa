#include "news/news_http.hpp"

#include <array>

#include "net/redirect_walk.hpp"

namespace kestrune::news {

boost::asio::awaitable<net::HttpResult> news_http_get(net::HttpClient& client, net::Endpoint endpoint,
                                                     std::string url) {
  // Named, not a braced temporary in the await: g++ 12 mishandles those in coroutine arguments.
  net::HttpRequest request{.url = std::move(url), .timeout = news_http_timeout, .max_body_bytes = news_max_body_bytes};
  const std::array endpoints{endpoint};
  co_return co_await net::get_on_endpoints(client, std::move(request), endpoints);
}

}  // namespace kestrune::news
