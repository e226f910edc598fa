/*
 * Gathers three ratio series by paging backwards from now, joins them on the times of the first
 * and caches the finished reply. positioning_series checks the symbol and moves the work into the
 * foreground lane; read_positioning_series picks the period, asks the cache and only then runs
 * read_ratios for one series after another. Each series lands in an ordered map, which merges
 * times repeated between pages and yields the rows oldest first.
 */
#include "commands/positioning_series.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_series.hpp"
#include "hub/chart_caches.hpp"
#include "hub/symbol_name.hpp"
#include "limits/lane.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"
#include "types/time_units.hpp"

namespace kestrune::commands {

namespace {

using types::minute_ms;
using types::day_ms;

// Longest first.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 9> periods{{
    {1440, "1d"}, {720, "12h"}, {360, "6h"}, {240, "4h"}, {120, "2h"}, {60, "1h"}, {30, "30m"}, {15, "15m"}, {5, "5m"},
}};

// In the order the rows hold them; the first one decides which times have a row.
constexpr std::array ratio_series{adapters::RatioSeries::global_accounts, adapters::RatioSeries::top_accounts,
                                  adapters::RatioSeries::top_positions};

using Ratios = std::map<std::int64_t, double>;

// Walks back one page at a time and keeps what it has when a page fails. from only decides when
// the paging stops; entries below it on the last page stay in the result.
boost::asio::awaitable<Ratios> read_ratios(const BinanceSeriesSources& sources, adapters::RatioSeries series,
                                           const std::string& symbol, std::string_view period, std::int64_t from) {
  Ratios ratios;
  const std::int64_t now = sources.clock.now_ms();
  std::int64_t cursor = now;
  for (int page = 0; page < max_ratio_pages; ++page) {
    auto entries = co_await adapters::binance_ratio_page(sources.rest, series, symbol, std::string(period), cursor);
    if (!entries) {
      break;
    }
    std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
    for (const auto& [t, ratio] : *entries) {
      ratios.insert_or_assign(t, ratio);
      oldest = std::min(oldest, t);
    }
    // Goes on only after a full page whose oldest entry is still inside the reach and later than
    // from. The comparison with the cursor ends the loop when a source repeats itself: after an
    // oldest time of 1000 the cursor is 999, and 1000 again is not below it.
    const bool more = entries->size() >= adapters::binance_ratio_full_page && oldest < cursor &&
                      types::sat_sub(now, oldest) <= positioning_reach_ms && oldest > from;
    if (!more) {
      break;
    }
    cursor = types::sat_sub(oldest, 1);
  }
  co_return ratios;
}

// A time the series lacks reads as 0, so every row keeps its four columns.
double ratio_at(const Ratios& ratios, std::int64_t t) {
  const auto found = ratios.find(t);
  return found == ratios.end() ? 0 : found->second;
}

}  // namespace

std::pair<std::int64_t, std::string_view> positioning_period(std::int64_t tf_min) {
  // Because the table runs longest first, the first fit is the longest: 90 minutes gives 1h, while
  // 3 fits nothing and takes the last entry, 5m.
  const auto fits = std::ranges::find_if(periods, [&](const auto& period) { return period.first <= tf_min; });
  return fits == periods.end() ? periods.back() : *fits;
}

boost::asio::awaitable<boost::json::value> read_positioning_series(BinanceSeriesSources sources, std::string symbol,
                                                                   std::int64_t tf_min,
                                                                   std::optional<std::int64_t> from) {
  const auto [minutes, period] = positioning_period(tf_min);
  const std::int64_t after = from.value_or(0);
  // start serves only the cache key. An older from, or none, is clamped to the reach, and dividing
  // by the day lets starts on the same day share one answer. The paging below still gets the
  // unclamped value.
  const auto start = std::max(after, types::sat_sub(sources.clock.now_ms(), positioning_reach_ms));
  const auto key = fmt::format("__pos:{}:{}:{}", symbol, period, start / day_ms);
  if (auto cached = sources.cache.fresh(key, sources.clock.now_ms(), binance_series_max_age_ms)) {
    co_return std::move(*cached);
  }
  std::array<Ratios, ratio_series.size()> series;
  for (std::size_t index = 0; index < ratio_series.size(); ++index) {
    series[index] = co_await read_ratios(sources, ratio_series[index], symbol, period, after);
  }
  boost::json::array rows;
  // An empty first series therefore gives no rows, even when the other two have data.
  for (const auto& [t, global] : series[0]) {
    rows.push_back(boost::json::array{t, types::f64_value(global), types::f64_value(ratio_at(series[1], t)),
                                      types::f64_value(ratio_at(series[2], t))});
  }
  boost::json::value reply = boost::json::object{{"period_ms", minutes * minute_ms}, {"rows", std::move(rows)}};
  sources.cache.store(key, sources.clock.now_ms(), reply);
  co_return reply;
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> positioning_series(
    std::shared_ptr<adapters::RestSource> rest, std::shared_ptr<hub::ChartCaches> charts, std::string symbol,
    std::int64_t tf_min, std::optional<std::int64_t> from) {
  if (!hub::is_hub_symbol(symbol)) {
    co_return std::unexpected(std::string(hub::invalid_symbol_text));
  }
  // These are references into rest and charts, which this coroutine's frame holds until the await
  // completes.
  const BinanceSeriesSources sources{.rest = *rest, .cache = charts->json_cache(), .clock = charts->clock()};
  co_return co_await limits::Lane::scope(limits::Lane::foreground,
                                              read_positioning_series(sources, std::move(symbol), tf_min, from));
}

}  // namespace kestrune::commands
