#include "bt/coingecko/coingecko_client.hpp"

#include <chrono>
#include <mutex>
#include <optional>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "bt/fetch_rules.hpp"
#include "bt/offline.hpp"
#include "limits/limiter.hpp"
#include "net/endpoints.hpp"
#include "net/http_client.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/semaphore.hpp"

namespace kestrune::bt {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view coingecko_user_agent = "plot-winder-trainer/0.1";
constexpr auto coingecko_request_timeout = 25s;
// CoinGecko's public API allows a few requests a minute to a client without a key.
constexpr auto request_spacing = 2500ms;
constexpr auto rate_limit_pause = 65s;
constexpr int too_many_requests = 429;

std::string rate_limit_text(net::Duration left) {
  return fmt::format("CoinGecko rate limit (cooling down for {}s)",
                     std::chrono::duration_cast<std::chrono::seconds>(left).count());
}

}  // namespace

struct CoinGeckoClient::State {
  explicit State(net::HttpClient client) : http(std::move(client)) {}

  net::HttpClient http;
  // Held from a caller's turn until its request leaves, across the spacing sleep; guards last_start.
  net::AsyncMutex gate;
  std::optional<net::SteadyTime> last_start;
  // Only read or set under it, never held across a wait.
  std::mutex cooldown_mutex;
  std::optional<net::SteadyTime> cooldown_until;

  // The time left of a pause running at `now`, if one is.
  std::optional<net::Duration> cooling_down(net::SteadyTime now) {
    std::lock_guard lock(cooldown_mutex);
    if (!cooldown_until || *cooldown_until <= now) {
      return std::nullopt;
    }
    return *cooldown_until - now;
  }
  void pause_from(net::SteadyTime now) {
    std::lock_guard lock(cooldown_mutex);
    cooldown_until = now + rate_limit_pause;
  }
};

std::expected<CoinGeckoClient, std::string> coingecko_http_client() {
  auto http = net::HttpClient::create({.user_agent = std::string(coingecko_user_agent)});
  if (!http) {
    return std::unexpected(std::move(http.error()));
  }
  return CoinGeckoClient(std::make_shared<CoinGeckoClient::State>(std::move(*http)));
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_get(CoinGeckoClient client,
                                                                                    std::string path) {
  if (offline()) {
    co_return std::unexpected(std::string("offline mode: not fetching CoinGecko"));
  }
  auto& state = *client.state_;
  const auto executor = co_await boost::asio::this_coro::executor;
  // Checked once, before the gate: a request already waiting there is sent even if a pause starts meanwhile.
  if (const auto left = state.cooling_down(net::now(executor))) {
    co_return std::unexpected(rate_limit_text(*left));
  }
  {
    auto turn = co_await state.gate.lock();
    if (state.last_start) {
      co_await net::sleep_until(*state.last_start + request_spacing);
    }
    state.last_start = net::now(executor);
  }
  net::HttpRequest request{
      .url = fmt::format("{}/api/v3{}", net::endpoint_base(net::Endpoint::coingecko_rest), path),
      .timeout = coingecko_request_timeout,
      .max_body_bytes = history_max_body_bytes,
  };
  auto response = co_await state.http.send(std::move(request));
  if (!response) {
    co_return std::unexpected(std::move(response.error()));
  }
  if (response->status == too_many_requests) {
    state.pause_from(net::now(executor));
    co_return std::unexpected(rate_limit_text(rate_limit_pause));
  }
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(fmt::format("CoinGecko HTTP {}", status_text(response->status)));
  }
  co_return limits::decode_json_body(response->body);
}

}  // namespace kestrune::bt
