#include "bt/binance/binance_client.hpp"

#include <chrono>
#include <mutex>
#include <string_view>
#include <utility>

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "bt/binance/binance_heads.hpp"
#include "bt/fetch_rules.hpp"
#include "bt/offline.hpp"
#include "limits/futures_data_path.hpp"
#include "limits/limiter.hpp"

namespace kestrune::bt {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view binance_user_agent = "plot-winder-trainer/0.1";
constexpr std::chrono::milliseconds binance_request_timeout = 20s;
constexpr net::Duration futures_data_spacing = 340ms;
constexpr std::int64_t weight_pause_above = 2000;
constexpr net::Duration weight_pause = 10s;

bool is_success(int status) { return status >= 200 && status <= 299; }
bool is_server_error(int status) { return status >= 500 && status <= 599; }

// One send's permit, given back at the answer's head on the HTTP client's thread or when the send ends,
// whichever is first. The head is kept for a send whose body then fails: that answer still has a status.
struct SendSlot {
  std::mutex mutex;
  net::Semaphore::Permit permit;
  std::optional<net::HttpResponse> head;

  void headed(const net::HttpResponse& answer) {
    std::lock_guard lock(mutex);
    head = answer;
    permit.release();
  }
  std::optional<net::HttpResponse> ended() {
    std::lock_guard lock(mutex);
    permit.release();
    return std::move(head);
  }
};

struct Sent {
  net::HttpResult result;
  std::optional<net::HttpResponse> head;
};

asio::awaitable<void> wait_for_futures_data_turn(FuturesDataGate& gate) {
  auto held = co_await gate.lock.lock();
  const auto executor = co_await asio::this_coro::executor;
  if (gate.next > net::now(executor)) {
    co_await net::sleep_until(gate.next);
  }
  gate.next = net::now(executor) + futures_data_spacing;
}

asio::awaitable<Sent> send_with_permit(const BinanceClient& client, const std::string& url) {
  auto slot = std::make_shared<SendSlot>();
  slot->permit = co_await client.permits.acquire();
  net::HttpRequest request{.url = url, .timeout = binance_request_timeout, .max_body_bytes = history_max_body_bytes};
  // Weak: a call abandoned mid-send drops the slot, and with it the permit, whatever the transfer still holds.
  request.on_head = [weak = std::weak_ptr(slot)](const net::HttpResponse& answer) {
    if (const auto slot = weak.lock()) {
      slot->headed(answer);
    }
  };
  auto result = co_await client.http->send(std::move(request));
  auto head = slot->ended();
  // A cancelled send answers "request cancelled": the call ends there instead of counting a failure.
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  co_return Sent{std::move(result), std::move(head)};
}

}  // namespace

std::expected<BinanceClient, std::string> binance_http_client() {
  auto http = net::HttpClient::create({.user_agent = std::string(binance_user_agent)});
  if (!http) {
    return std::unexpected(std::string("http client"));
  }
  return BinanceClient{.http = std::make_shared<net::HttpClient>(std::move(*http))};
}

asio::awaitable<BinanceAnswer> binance_get(BinanceClient client, std::string url, bool missing_ok) {
  if (offline()) {
    co_return std::unexpected(fmt::format("offline mode: not fetching {}", url));
  }
  const bool futures_data = limits::is_futures_data_path(url);
  for (int attempt = 1;; ++attempt) {
    if (futures_data) {
      co_await wait_for_futures_data_turn(*client.futures_data_next);
    }
    auto sent = co_await send_with_permit(client, url);
    const bool may_retry = attempt < most_requests_per_call;
    if (!sent.result && !sent.head) {
      // A success answer that states a body past the cap is refused before its head is told: no retry.
      if (sent.result.error() == net::response_too_large_text) {
        co_return std::unexpected(std::move(sent.result.error()));
      }
      if (!may_retry) {
        co_return std::unexpected(fmt::format("network error: {}", sent.result.error()));
      }
      co_await net::sleep(transport_backoff(attempt));
      continue;
    }
    // An answer whose body failed (past the cap, cut off, too slow) still has its head.
    const net::HttpResponse& head = sent.result ? *sent.result : *sent.head;
    const int status = head.status;
    if (is_success(status)) {
      if (!sent.result) {
        co_return std::unexpected(std::move(sent.result.error()));
      }
      auto value = limits::decode_json_body(sent.result->body);
      if (!value) {
        co_return std::unexpected(std::move(value.error()));
      }
      if (binance_used_weight(head) > weight_pause_above) {
        co_await net::sleep(weight_pause);
      }
      co_return std::optional(std::move(*value));
    }
    if (missing_ok && (status == 400 || status == 404)) {
      co_return std::optional<boost::json::value>();
    }
    if (status == 418 || status == 429) {
      if (!may_retry) {
        co_return std::unexpected(fmt::format("Binance rate limit (HTTP {}) persisted", status_text(status)));
      }
      co_await net::sleep(binance_rate_limit_wait(head, attempt));
      continue;
    }
    if (is_server_error(status) && may_retry) {
      co_await net::sleep(transport_backoff(attempt));
      continue;
    }
    co_return std::unexpected(fmt::format("Binance HTTP {}: {}", status_text(status),
                                          sent.result ? std::string_view(sent.result->body) : std::string_view()));
  }
}

asio::awaitable<std::expected<boost::json::value, std::string>> binance_get_json(BinanceClient client,
                                                                                  std::string url) {
  auto answer = co_await binance_get(std::move(client), std::move(url), false);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  co_return std::move(*answer).value_or(nullptr);
}

}  // namespace kestrune::bt
