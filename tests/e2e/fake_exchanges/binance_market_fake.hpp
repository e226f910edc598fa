// Binance USD-M's all-market side, for the overview feed: the ticker and mark-price arrays of every fake
// symbol on either stream path, the premium index and funding intervals of every symbol, and the sweep's
// series, the flush sweep's fifteen-minute klines (the exchange information and the tickers are the venue fake's
// own). The
// all-market stream has modes that a browser test sets through the control server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "net/http_server.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {

enum class MarketStreamMode {
  live,             // both arrays every second
  refuse,           // closed at once, before any data
  silent,           // open and quiet
  garbage,          // text frames that are no JSON, every second
  data_then_close,  // one pair of arrays, then a close
  split,            // as live, with ETHUSDT down 1.25 % on the day instead of up
};

// The mode for new connections ("live", "refuse", "silent", "garbage", "data-then-close" or "split"); a live
// connection takes up "split" and "live" at its next frame.
bool set_market_stream_mode(std::string_view name);

// What the flush sweep's fifteen-minute klines (limit 499) answer: "series" (a scripted triangle wave around
// the base price), "object" (an error object) or "garbage" (no JSON).
bool set_flush_klines_mode(std::string_view name);

// Whether an upgrade target asks for the all-market streams.
bool is_binance_market_stream(std::string_view target);
boost::asio::awaitable<void> run_binance_market_stream(net::WsConnection connection);

// The answers of the all-market REST paths; none for other paths.
std::optional<std::string> binance_market_rest(const RestAsk& ask);

// POST /fault/market_stream?mode=…
net::HttpHandler market_stream_mode_handler();
// POST /fault/flush_klines?mode=…
net::HttpHandler flush_klines_mode_handler();

}  // namespace kestrune::e2e
