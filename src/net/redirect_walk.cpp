/*
 * Walks a chain of redirects by sending one request per hop, with the client's own following
 * switched off so that the check sees each address before it is contacted. The walk ends with the
 * first answer that is not a redirect, or with an error from the check, the clock, the client, the
 * hop limit or a bad location. For a service's own addresses, the check is built from the hosts of
 * its endpoints.
 */
#include "net/redirect_walk.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kestrune::net {
namespace {

constexpr std::array<int, 5> redirect_statuses{301, 302, 303, 307, 308};

}  // namespace

boost::asio::awaitable<std::expected<FollowedGet, std::string>> get_following_redirects(HttpClient& client,
                                                                                        HttpRequest request,
                                                                                        std::size_t max_hops,
                                                                                        HopCheck check) {
  auto url = parse_web_url(request.url);
  if (!url) {
    co_return std::unexpected(std::move(url.error()));
  }
  // Kept apart because request.timeout is overwritten with what is left on each hop: with 10000 ms
  // in all and 4000 spent, the next hop gets 6000, while the error still reports 10000.
  const auto budget = request.timeout;
  const auto deadline = std::chrono::steady_clock::now() + budget;
  request.follow_redirects = false;
  for (std::size_t hop = 0;; ++hop) {
    if (auto refused = check(*url)) {
      co_return std::unexpected(std::move(*refused));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      co_return std::unexpected(fmt::format("timed out after {} ms", budget.count()));
    }
    request.url = url->href;
    request.timeout = left;
    auto response = co_await client.send(request);
    if (!response) {
      co_return std::unexpected(std::move(response.error()));
    }
    const auto location = response->header("location");
    // A redirect status without a location is handed back as the final answer, as is any status
    // outside the list, such as 304.
    if (std::ranges::find(redirect_statuses, response->status) == redirect_statuses.end() || !location) {
      co_return FollowedGet{std::move(*response), url->href};
    }
    // Hop 0 is the first address, so max_hops of 6 allows seven requests; a redirect in the
    // seventh answer is the error.
    if (hop == max_hops) {
      co_return std::unexpected(fmt::format("more than {} redirects", max_hops));
    }
    // The current address is the base for the location, and the parsed result meets the check at
    // the top of the loop before anything is sent to it.
    auto next = parse_web_url(*location, *url);
    if (!next) {
      co_return std::unexpected(fmt::format("bad redirect from '{}': {}", url->href, next.error()));
    }
    url = without_fragment(*next);
  }
}

// The hosts are copied into the returned check, so it does not depend on the span afterwards. An
// endpoint whose base does not parse adds no host, and with no hosts at all every hop is refused.
HopCheck on_endpoint_hosts(std::span<const Endpoint> endpoints) {
  std::vector<std::pair<std::string, std::optional<std::uint16_t>>> hosts;
  for (const auto endpoint : endpoints) {
    if (auto base = parse_web_url(endpoint_base(endpoint))) {
      hosts.emplace_back(std::move(base->host), base->port);
    }
  }
  return [hosts = std::move(hosts)](const WebUrl& hop) -> std::optional<std::string> {
    // Host and port must match as a pair, so another port on a known host is refused too.
    if (hop.scheme != "https" || std::ranges::find(hosts, std::pair(hop.host, hop.port)) == hosts.end()) {
      return fmt::format("redirect to {} refused", hop.host);
    }
    return std::nullopt;
  };
}

boost::asio::awaitable<HttpResult> get_on_endpoints(HttpClient& client, HttpRequest request,
                                                    std::span<const Endpoint> endpoints) {
  auto followed = co_await get_following_redirects(client, std::move(request), max_redirect_hops,
                                                   on_endpoint_hosts(endpoints));
  if (!followed) {
    co_return std::unexpected(std::move(followed.error()));
  }
  co_return std::move(followed->response);
}

}  // namespace kestrune::net
