// The trainer's client for Bitunix's public futures market data, for the coins Binance does not list: one GET
// that refuses while offline, keeps two requests in flight with a pause after each answer, retries by its own
// rules and checks the answer's envelope, plus the addresses of the two requests the trainer makes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/http_client.hpp"
#include "net/runtime/semaphore.hpp"

namespace kestrune::bt {

// Requests in flight at once, shared by every download and the recorder.
inline constexpr std::size_t bitunix_permits = 2;
// A permit stays taken this long after its answer's head, so the two never send back to back.
inline constexpr std::chrono::milliseconds bitunix_answer_hold{120};
// Bars a kline request asks for: the most Bitunix sends in one page.
inline constexpr std::int64_t bitunix_kline_page = 200;

// A copy shares the HTTP client and the permits, so the limit holds across every copy.
struct BitunixClient {
  std::shared_ptr<net::HttpClient> http;
  net::Semaphore permits{bitunix_permits};
};

// Fails with "http client" when the HTTP client cannot be built.
std::expected<BitunixClient, std::string> bitunix_http_client();

using BitunixAnswer = std::expected<boost::json::value, std::string>;

// The whole answer, envelope and all (callers read "data"), or why there is none: "offline mode: not fetching
// {url}" with nothing sent; "network error: {}" after seven requests that got no answer; the decoding error of
// a success body that is no JSON; "Bitunix error: {msg}"; "Bitunix HTTP {status}" after seven answers of 429
// or 5xx, or at once for any other status. At most seven requests a call, every failure counted. A permit is
// held from the send until 120 ms after the head (or the failure), never while the body is still coming, and an
// aborted call gives back what it held. Runs on any executor.
boost::asio::awaitable<BitunixAnswer> bitunix_get(BitunixClient client, std::string url);

// The page of `interval` bars ("1m" … "1d") that ends with the last bar opening at or before `end_time_ms`.
std::string bitunix_kline_url(std::string_view symbol, std::string_view interval, std::int64_t end_time_ms);
std::string bitunix_trading_pairs_url();

}  // namespace kestrune::bt
