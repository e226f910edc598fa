// The chart's estimated funding-rate curve: from about a month of five-minute Binance premium-index klines, the
// exchange's formula over every window of eight hours (96 klines). Answers are kept five minutes per symbol.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "adapters/rest_source.hpp"
#include "hub/json_cache.hpp"
#include "types/clock.hpp"

namespace kestrune::hub {
class ChartCaches;
}

namespace kestrune::commands {

inline constexpr std::int64_t binance_series_max_age_ms = 300000;
inline constexpr std::size_t funding_window = 96;
inline constexpr int max_premium_pages = 7;

// What the Binance series commands read and keep; the caller keeps each alive until the await completes.
struct BinanceSeriesSources {
  adapters::RestSource& rest;
  hub::JsonCache& cache;
  const types::Clock& clock;
};

// [[t, rate %], ...] oldest first; a failed request is the answer and nothing is kept.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> read_funding_curve(BinanceSeriesSources sources,
                                                                                          std::string symbol);

// The same in the foreground lane, after the symbol check.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> funding_curve(
    std::shared_ptr<adapters::RestSource> rest, std::shared_ptr<hub::ChartCaches> charts, std::string symbol);

}  // namespace kestrune::commands
