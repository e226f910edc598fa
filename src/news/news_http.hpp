// One GET of the polling news sources: the shared client's 20 s for the whole request and a body cap that no
// list, feed or channel page comes near. A service that moves its page is followed, on its own host only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/endpoints.hpp"
#include "net/http_client.hpp"

namespace kestrune::news {

inline constexpr std::chrono::milliseconds news_http_timeout{20000};
inline constexpr std::size_t news_max_body_bytes = std::size_t{4} << 20;

// The url is on the endpoint's host.
boost::asio::awaitable<net::HttpResult> news_http_get(net::HttpClient& client, net::Endpoint endpoint, std::string url);

}  // namespace kestrune::news
