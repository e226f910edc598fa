/*
 * Builds a symbol's funding curve from Binance premium klines and caches the finished JSON. Pages
 * are fetched from now backwards, then sorted, stripped of repeated times and averaged over a
 * sliding window, and the interest term is added to each average. The public command checks the
 * symbol and runs the whole read in the foreground lane.
 */
#include "commands/funding_curve.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_series.hpp"
#include "hub/chart_caches.hpp"
#include "hub/symbol_name.hpp"
#include "limits/lane.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::commands {

namespace {

// Both are fractions, not percentages: 0.0001 is 0.01 %.
constexpr double interest_rate = 0.0001;
constexpr double interest_clamp = 0.0005;

boost::json::array funding_points(std::vector<adapters::PremiumPoint> points) {
  // Pages arrive newest first and may overlap, while the window below needs ascending, unique
  // times. The stable sort keeps the copy fetched first when two points share a time.
  std::ranges::stable_sort(points, {}, &adapters::PremiumPoint::t);
  const auto [first_dup, end] = std::ranges::unique(points, {}, &adapters::PremiumPoint::t);
  points.erase(first_dup, end);
  boost::json::array curve;
  double sum = 0;
  for (std::size_t j = 0; j < points.size(); ++j) {
    sum += points[j].premium;
    // Keeps `sum` to the last funding_window premiums. With a window of 3, j = 3 adds the fourth
    // premium and drops the first, and the first point comes out at j = 2. Fewer points than the
    // window give an empty curve.
    if (j >= funding_window) {
      sum -= points[j - funding_window].premium;
    }
    if (j + 1 < funding_window) {
      continue;
    }
    const double average = sum / static_cast<double>(funding_window);
    // An average of 0.0003 gives -0.0002, inside the clamp, so the result is 0.0001, or 0.01 %. An
    // average of 0.001 gives -0.0009, clamped to -0.0005, so the result is 0.05 %.
    const double interest = std::clamp(interest_rate - average, -interest_clamp, interest_clamp);
    curve.push_back(boost::json::array{types::f64_value(static_cast<double>(points[j].t)),
                                       types::f64_value((average + interest) * 100)});
  }
  return curve;
}

}  // namespace

boost::asio::awaitable<std::expected<boost::json::value, std::string>> read_funding_curve(BinanceSeriesSources sources,
                                                                                          std::string symbol) {
  const auto key = fmt::format("__fc:{}", symbol);
  if (auto cached = sources.cache.fresh(key, sources.clock.now_ms(), binance_series_max_age_ms)) {
    co_return std::move(*cached);
  }
  std::vector<adapters::PremiumPoint> points;
  std::int64_t cursor = sources.clock.now_ms();
  for (int page = 0; page < max_premium_pages; ++page) {
    auto klines = co_await adapters::binance_premium_page(sources.rest, symbol, cursor);
    if (!klines) {
      // One failed page fails the whole read and stores nothing, so a curve with missing pages is
      // not cached.
      co_return std::unexpected(std::move(klines.error()));
    }
    if (klines->empty()) {
      break;
    }
    std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
    for (const auto& point : *klines) {
      oldest = std::min(oldest, point.t);
      points.push_back(point);
    }
    // Stops when a page reaches no further back than the cursor, which would otherwise repeat, or
    // when a short page shows that the history has run out.
    if (oldest >= cursor || klines->size() < adapters::binance_premium_full_page) {
      break;
    }
    // One millisecond before the oldest point, so the next page does not begin with it again.
    cursor = types::sat_sub(oldest, 1);
  }
  boost::json::value curve = funding_points(std::move(points));
  sources.cache.store(key, sources.clock.now_ms(), curve);
  co_return curve;
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> funding_curve(
    std::shared_ptr<adapters::RestSource> rest, std::shared_ptr<hub::ChartCaches> charts, std::string symbol) {
  if (!hub::is_hub_symbol(symbol)) {
    co_return std::unexpected(std::string(hub::invalid_symbol_text));
  }
  // The sources are used by reference across suspensions; the shared pointers in this coroutine's
  // frame keep them alive until the awaited read is done.
  const BinanceSeriesSources sources{.rest = *rest, .cache = charts->json_cache(), .clock = charts->clock()};
  co_return co_await limits::Lane::scope(limits::Lane::foreground,
                                              read_funding_curve(sources, std::move(symbol)));
}

}  // namespace kestrune::commands
