#include "bt/bitunix/bitunix_client.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "adapters/rest_url.hpp"
#include "bt/bitunix/bitunix_envelope.hpp"
#include "bt/fetch_rules.hpp"
#include "bt/offline.hpp"
#include "limits/limiter.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/watch.hpp"

namespace asio = boost::asio;

namespace kestrune::bt {
namespace {

constexpr std::chrono::milliseconds bitunix_request_timeout{20000};
constexpr std::string_view bitunix_user_agent = "Mozilla/5.0 plot-winder-trainer/0.1";
// After a 429 or a server error: 800 ms × the requests made so far.
constexpr std::chrono::milliseconds status_backoff_step{800};

// One request's outcome and the status its head brought, 0 when none came: a body can fail after its head.
struct BitunixSent {
  net::HttpResult result;
  int head_status = 0;
};

// The head's status, or a change with 0 still in it when the send ended without a head.
using HeadWatch = std::shared_ptr<net::WatchSender<int>>;

asio::awaitable<net::HttpResult> send_and_tell(std::shared_ptr<net::HttpClient> http, net::HttpRequest request,
                                               HeadWatch head) {
  auto result = co_await http->send(std::move(request));
  head->modify([](int&) {});
  co_return result;
}

asio::awaitable<void> hold_after_head(net::Semaphore::Permit permit, net::WatchReceiver<int> head) {
  co_await head.changed();
  co_await net::sleep(bitunix_answer_hold);
  permit.release();
}

asio::awaitable<BitunixSent> send_held(const BitunixClient& client, const std::string& url) {
  using namespace asio::experimental::awaitable_operators;
  auto permit = co_await client.permits.acquire();
  auto head = std::make_shared<net::WatchSender<int>>(0);
  auto told = head->subscribe();
  net::HttpRequest request{.url = url,
                           .timeout = bitunix_request_timeout,
                           .max_body_bytes = history_max_body_bytes,
                           .on_head = [head](const net::HttpResponse& answer) { head->send(answer.status); }};
  // The body goes on arriving while the hold runs; both end before the answer is looked at.
  auto result = co_await (send_and_tell(client.http, std::move(request), head) &&
                          hold_after_head(std::move(permit), std::move(told)));
  co_return BitunixSent{std::move(result), head->get()};
}

bool retried_status(int status) { return status == 429 || (status >= 500 && status <= 599); }

BitunixAnswer read_answer(const std::string& body) {
  auto value = limits::decode_json_body(body);
  if (!value) {
    return value;
  }
  if (auto refused = check_bitunix_envelope(*value); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  return value;
}

}  // namespace

std::expected<BitunixClient, std::string> bitunix_http_client() {
  auto http = net::HttpClient::create({.user_agent = std::string(bitunix_user_agent)});
  if (!http) {
    return std::unexpected(std::string("http client"));
  }
  return BitunixClient{.http = std::make_shared<net::HttpClient>(std::move(*http))};
}

asio::awaitable<BitunixAnswer> bitunix_get(BitunixClient client, std::string url) {
  if (offline()) {
    co_return std::unexpected(fmt::format("offline mode: not fetching {}", url));
  }
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt >= most_requests_per_call;
    auto sent = co_await send_held(client, url);
    const int status = sent.result ? sent.result->status : sent.head_status;
    // A body refused for its stated size would come the same again: it fails like a body that is no JSON.
    const bool answered = status != 0 || sent.result.error() == net::response_too_large_text;
    if (!answered) {
      if (last) {
        co_return std::unexpected(fmt::format("network error: {}", sent.result.error()));
      }
      co_await net::sleep(transport_backoff(attempt));
      continue;
    }
    // Without a status here the body was refused for its size; with a success one it may have failed midway.
    if (status == 0 || (status >= 200 && status <= 299)) {
      if (!sent.result) {
        co_return std::unexpected(std::move(sent.result.error()));
      }
      co_return read_answer(sent.result->body);
    }
    if (!retried_status(status) || last) {
      co_return std::unexpected(fmt::format("Bitunix HTTP {}", status_text(status)));
    }
    co_await net::sleep(status_backoff_step * attempt);
  }
}

std::string bitunix_kline_url(std::string_view symbol, std::string_view interval, std::int64_t end_time_ms) {
  return adapters::RestUrl(net::Endpoint::bitunix_futures_rest, "/api/v1/futures/market/kline")
      .text("symbol", symbol)
      .text("interval", interval)
      .number("limit", bitunix_kline_page)
      .number("endTime", end_time_ms)
      .str();
}

std::string bitunix_trading_pairs_url() {
  return adapters::RestUrl(net::Endpoint::bitunix_futures_rest, "/api/v1/futures/market/trading_pairs").str();
}

}  // namespace kestrune::bt
