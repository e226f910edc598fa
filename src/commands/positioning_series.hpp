// The chart's positioning pane: Binance's long/short ratios of all accounts, of top-trader accounts and of
// top-trader positions over up to the last 29 days, at the longest period that fits the chart's timeframe.
// Answers are kept five minutes per symbol, period and start day.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "commands/funding_curve.hpp"

namespace kestrune::commands {

inline constexpr std::int64_t positioning_reach_ms = 2505600000;
inline constexpr int max_ratio_pages = 12;

// (minutes, period text) of the longest period not longer than tf_min; 5m for shorter timeframes.
std::pair<std::int64_t, std::string_view> positioning_period(std::int64_t tf_min);

// {"period_ms", "rows": [[t, global accounts, top accounts, top positions], ...]}. Never fails: a failed request
// or an unexpected answer only shortens its series.
boost::asio::awaitable<boost::json::value> read_positioning_series(BinanceSeriesSources sources, std::string symbol,
                                                                   std::int64_t tf_min,
                                                                   std::optional<std::int64_t> from);

boost::asio::awaitable<std::expected<boost::json::value, std::string>> positioning_series(
    std::shared_ptr<adapters::RestSource> rest, std::shared_ptr<hub::ChartCaches> charts, std::string symbol,
    std::int64_t tf_min, std::optional<std::int64_t> from);

}  // namespace kestrune::commands
