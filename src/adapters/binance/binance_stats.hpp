// What the market statistics panel reads of Binance besides the venue interface: six requests of one symbol
// sent together (futures and spot 24-hour tickers, the premium index, hourly and daily futures klines, the
// funding-interval list) and the values the panel takes of their answers, read leniently (an unreadable number
// is 0).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "adapters/rest_source.hpp"
#include "types/market_records.hpp"
#include "types/venue.hpp"

namespace kestrune::adapters {

struct StatsRequest {
  types::VenueId venue{};
  std::string url;
  double weight = 0;
  bool operator==(const StatsRequest&) const = default;
};

inline constexpr std::size_t binance_stats_request_count = 6;
using StatsAnswers = std::array<JsonAnswer, binance_stats_request_count>;

// In this order: futures ticker, premium index, spot ticker, the last 100 hourly klines, the last 8 daily ones,
// the funding-interval list of the symbols that do not settle every 8 hours.
std::array<StatsRequest, binance_stats_request_count> binance_stats_requests(std::string_view symbol);

struct StatsTicker {
  double last_price = 0;
  double change_pct = 0;
  double quote_volume = 0;
  bool operator==(const StatsTicker&) const = default;
};

struct StatsPremium {
  double mark = 0;
  double index = 0;
  double funding_rate = 0;  // a fraction, as Binance sends it
  bool operator==(const StatsPremium&) const = default;
};

// An answer that failed leaves its part absent or empty.
struct BinanceStats {
  std::optional<StatsTicker> ticker;
  std::optional<StatsPremium> premium;
  std::optional<double> spot_quote_volume;
  std::vector<double> closes;         // hourly, oldest first; the last hour is still open
  std::vector<double> daily_volumes;  // quote volume of each closed day, newest first
  double funding_hours = 8;           // between settlements: the list's entry, 8 when it names none
  bool operator==(const BinanceStats&) const = default;
};

// The answers in the order of binance_stats_requests, asked for the symbol.
BinanceStats read_binance_stats(const StatsAnswers& answers, std::string_view symbol);

// Element 4 of each kline row; a row that is too short or a close that does not read gives 0.
std::vector<double> kline_closes(const boost::json::value& klines);
// Element 7 of each kline row from the newest back, leaving out the `skip` newest; empty when there are no
// more than `skip` rows.
std::vector<double> closed_daily_quote_volumes(const boost::json::value& klines, std::size_t skip);
// The rate of each Binance point in percent, in order; other venues' points are left out.
std::vector<double> binance_funding_pct(std::span<const types::FundingPoint> points);

}  // namespace kestrune::adapters
