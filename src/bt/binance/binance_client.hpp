// The trainer's own Binance history client: every kline, funding, price, statistics, exchange-information and
// ticker download of the trainer goes through `binance_get`, never through the limiter. It refuses while the
// trainer is offline, keeps at most four sends of one client waiting for their heads, spaces the
// "/futures/data/" requests 340 ms apart, waits out rate limits, backs off from server and transport failures,
// pauses after an answer that reports a high used weight, and sends at most seven requests a call.
//
// A copy shares all three handles, so the bounds hold per instance across its copies and tasks; two instances
// never wait for each other. A rate limit, a back-off or a weight pause holds back only the call that met it.
// A call abandoned at any wait gives back the permit or the statistics lock it held.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/http_client.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/semaphore.hpp"

namespace kestrune::bt {

inline constexpr std::size_t binance_permits = 4;

// The earliest instant the next statistics request of a client may leave, behind a lock held across the wait
// for it, so those requests leave one at a time in arrival order.
struct FuturesDataGate {
  net::AsyncMutex lock;
  // The start of the clock's time: no earlier statistics request to keep apart from.
  net::SteadyTime next{};
};

struct BinanceClient {
  std::shared_ptr<net::HttpClient> http;
  // Held from just before a send until its answer's head, or its failure, has come; a body is read without.
  net::Semaphore permits{binance_permits};
  std::shared_ptr<FuturesDataGate> futures_data_next = std::make_shared<FuturesDataGate>();
};

// User agent "plot-winder-trainer/0.1"; fails with "http client" when the HTTP client cannot be built.
std::expected<BinanceClient, std::string> binance_http_client();

// The decoded body of a successful answer; none when `missing_ok` and the answer is 400 or 404; or the error:
// "offline mode: not fetching {url}", "network error: {}", "Binance rate limit (HTTP 429 Too Many Requests)
// persisted", "Binance HTTP {status}: {body}", or the decoding error of a successful answer's body.
using BinanceAnswer = std::expected<std::optional<boost::json::value>, std::string>;
boost::asio::awaitable<BinanceAnswer> binance_get(BinanceClient client, std::string url, bool missing_ok);

// binance_get where a 400 or 404 is an error like any other.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> binance_get_json(BinanceClient client,
                                                                                        std::string url);

}  // namespace kestrune::bt
