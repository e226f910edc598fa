// The recorder's market-wide reads: Binance's 24-hour tickers of both markets and the premium index, fetched
// once a cycle and shared by every coin step; a single live read whose failure is only a missing input; and the
// daily klines kept for the UTC day they were fetched on.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "bt/binance/binance_client.hpp"

namespace kestrune::bt {

// Each element of a list by its "symbol", as the exchange sent it.
using TickerMap = std::map<std::string, boost::json::object, std::less<>>;

// Immutable once built; a cycle shares one among its coin steps.
struct LiveTickers {
  TickerMap futures;  // 24-hour tickers by perpetual symbol
  TickerMap premium;  // premium index by perpetual symbol
  TickerMap spot;     // 24-hour tickers by spot pair
};

// An array's objects whose "symbol" is a text, a later one replacing an earlier; anything else is skipped, and
// a body that is no array (an error object) gives an empty map.
TickerMap ticker_map(const boost::json::value& body);

// The three lists one after another; the first failure is the answer.
boost::asio::awaitable<std::expected<LiveTickers, std::string>> fetch_live_tickers(BinanceClient client);

// The answer's JSON; none on any failure, a 400 or 404, or a JSON null.
boost::asio::awaitable<std::optional<boost::json::value>> fetch_live_json(BinanceClient client, std::string url);

// Whole UTC days since the epoch.
std::int64_t utc_day_number(std::int64_t ms);

// Values by (symbol, label), each answering only on the day it was stored for. Lives as long as one recorder
// task; every call locks it for that call alone.
class DailyCache {
public:
  std::optional<boost::json::value> get(std::string_view symbol, std::string_view label, std::int64_t day) const;
  // Replaces what the key held.
  void put(std::string_view symbol, std::string_view label, std::int64_t day, boost::json::value value);

private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::pair<std::int64_t, boost::json::value>> entries_;
};

}  // namespace kestrune::bt
