// A GET that follows redirects one hop at a time, each hop checked before it is reached: curl's own following
// would reach whatever host a server names. The request's time-out is for the walk as a whole.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/endpoints.hpp"
#include "net/http_client.hpp"
#include "net/web_url.hpp"

namespace kestrune::net {

// What the outside services that move their pages are allowed: the unlock documents' bound too.
inline constexpr std::size_t max_redirect_hops = 6;

// The refusal of a hop, or none to reach it; the first address is a hop too.
using HopCheck = std::function<std::optional<std::string>(const WebUrl& hop)>;

struct FollowedGet {
  HttpResponse response;
  std::string final_address;
};

// The first answer that is not a redirect (301, 302, 303, 307 or 308 with a location), with its address.
// Errors: the hop check's refusal, "more than {max_hops} redirects", "bad redirect from '{}': {}",
// "timed out after {} ms", or the transport's.
boost::asio::awaitable<std::expected<FollowedGet, std::string>> get_following_redirects(HttpClient& client,
                                                                                        HttpRequest request,
                                                                                        std::size_t max_hops,
                                                                                        HopCheck check);

// Every hop https, on one of the endpoints' hosts; else "redirect to {host} refused".
HopCheck on_endpoint_hosts(std::span<const Endpoint> endpoints);

// A GET of a service's own address whose redirects stay on its hosts.
boost::asio::awaitable<HttpResult> get_on_endpoints(HttpClient& client, HttpRequest request,
                                                    std::span<const Endpoint> endpoints);

}  // namespace kestrune::net
