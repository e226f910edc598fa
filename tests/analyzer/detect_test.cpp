/*
 * Checks the search for price moves, its threshold lookup and the hourly volatility. Hand-made
 * series fix the edge cases of find_moves, and plain_scan, which walks the bars one by one,
 * supplies the expected moves for random series. plain_scan handles one direction per call, so the
 * test joins the rising and falling results and sorts them into the order find_moves returns.
 * Prices and percentages are compared exactly, so the plain version has to compute them with the
 * same expressions.
 */
#include "analyzer/detect.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace kestrune::analyzer {
namespace {

constexpr std::int64_t bar_ms = 60'000;

std::vector<Kline> bars(std::initializer_list<std::pair<double, double>> low_high) {
  std::vector<Kline> out;
  // The bar's index is out.size() before the append, so open times run 0, 60'000, 120'000 and so
  // on.
  for (auto [low, high] : low_high)
    out.push_back(Kline{.open_time = static_cast<std::int64_t>(out.size()) * bar_ms, .high = high, .low = low});
  return out;
}

struct MoveCase {
  std::string_view name;
  std::vector<Kline> klines;
  double min_pct;
  std::uint64_t max_bars;
  std::vector<Move> want;
};

TEST(FindMoves, AnchorsAtTheExtremeAndMeasuresToTheLimit) {
  const MoveCase cases[] = {
      // The scan from bar 0 reaches 105 at bar 3, the start moves to the earlier of the equal lows and the
      // rescan from there (threshold 103.95) hits at bar 3 too.
      {"four_bars", bars({{100, 101}, {99, 100}, {99, 100}, {103, 105}}), 5, 5,
       {{0 + bar_ms, 3 * bar_ms, 3 * bar_ms, 99, 105, (105.0 / 99 - 1) * 100, 0}}},
      {"high_exactly_at_threshold", bars({{100, 100}, {100, 105}}), 5, 5,
       {{0, bar_ms, bar_ms, 100, 105, (105.0 / 100 - 1) * 100, 0}}},
      {"just_short_of_threshold", bars({{100, 100}, {100, 104.999}}), 5, 5, {}},
      // The threshold is met at bar 1; the higher high at bar 3 is still within the limit, bar 4's is not.
      {"later_higher_high_is_peak", bars({{100, 100}, {100, 106}, {101, 102}, {101, 110}, {115, 120}}), 5, 3,
       {{0, bar_ms, 3 * bar_ms, 100, 110, (110.0 / 100 - 1) * 100, 0}}},
      // 100 to 105.5 takes two bars.
      {"beyond_the_limit", bars({{100, 100}, {104, 104}, {105, 105.5}}), 5, 1, {}},
      // Bar 1 reaches both thresholds of bar 0 without a lower low or a higher high; each peak is bar 0's own
      // extreme, as the start bar is part of the peak's range.
      {"up_and_down_at_one_bar", bars({{100, 110}, {104, 106}}), 5, 5,
       {{0, bar_ms, 0, 100, 110, (110.0 / 100 - 1) * 100, 0}, {0, bar_ms, 0, 110, 100, (100.0 / 110 - 1) * 100, 1}}},
      {"non_positive_reference_never_starts", bars({{0, 0}, {0, 50}}), 5, 5, {}},
      {"single_bar", bars({{100, 100}}), 5, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected moves list start, threshold bar and peak as open times, then the start price,
    // the peak price, the change in percent and the direction, 0 for up and 1 for down.
    EXPECT_EQ(find_moves(c.klines, c.min_pct, c.max_bars), c.want);
  }
}

// The rule as written, bar by bar, to hold the table-driven scan to.
std::optional<std::size_t> plain_threshold(std::span<const Kline> k, double t, std::uint64_t max_bars, bool down,
                                           std::size_t s) {
  // Bars s + 1 to s + max_bars are searched, cut at the end of the series. The start bar is left
  // out, so its own range cannot meet the threshold, and a limit of 0 finds nothing.
  const std::size_t end = std::min<std::size_t>(k.size(), s + max_bars + 1);
  for (std::size_t i = s + 1; i < end; ++i)
    if (down ? k[i].low <= (1 - t) * k[s].high : k[i].high >= (1 + t) * k[s].low) return i;
  return std::nullopt;
}

std::vector<Move> plain_scan(std::span<const Kline> k, double min_pct, std::uint64_t max_bars, bool down) {
  const double t = min_pct / 100;
  auto ref = [&](std::size_t i) { return down ? k[i].high : k[i].low; };
  std::vector<Move> out;
  std::size_t c = 0;
  while (c < k.size()) {
    // A reference of 0 would give a threshold of 0, which the next bar meets at any price, and the
    // percentage below would divide by 0.
    const auto h = ref(c) > 0 ? plain_threshold(k, t, max_bars, down, c) : std::nullopt;
    if (!h) {
      ++c;
      continue;
    }
    std::size_t start = c;
    // The strict comparison keeps the earliest of equal extremes. The loop stops before the hit
    // bar, which is tested separately on the next line and wins only if it is more extreme still.
    for (std::size_t i = c; i < *h; ++i)
      if (down ? k[i].high > k[start].high : k[i].low < k[start].low) start = i;
    if (down ? k[*h].high > k[start].high : k[*h].low < k[start].low) start = *h;
    // If the start moved to a bar before *h, *h still qualifies from there, as a lower low only
    // lowers the threshold and a higher high only raises the falling one. The rescan can therefore
    // fail only when the start is *h itself, and the move then keeps that bar as its threshold
    // bar.
    const std::size_t hit = plain_threshold(k, t, max_bars, down, start).value_or(*h);
    std::size_t peak = start;
    const std::size_t end = std::min<std::size_t>(k.size(), start + max_bars + 1);
    // The peak search begins at the start bar and covers the whole limit, so the peak may lie
    // before or after the threshold bar.
    for (std::size_t i = start; i < end; ++i)
      if (down ? k[i].low < k[peak].low : k[i].high > k[peak].high) peak = i;
    const double to = down ? k[peak].low : k[peak].high;
    out.push_back({k[start].open_time, k[hit].open_time, k[peak].open_time, ref(start), to,
                   (to / ref(start) - 1) * 100, static_cast<std::uint8_t>(down)});
    // Going on after the later of the two keeps moves of one direction from overlapping. With the
    // hit at bar 1 and the peak at bar 0, the scan resumes at bar 2.
    c = std::max(hit, peak) + 1;
  }
  return out;
}

TEST(FindMoves, MatchesThePlainRuleOnRandomSeries) {
  std::mt19937_64 rng(20261219);
  std::uniform_real_distribution<double> step(-0.012, 0.012);
  std::uniform_real_distribution<double> wick(0, 0.01);
  std::uniform_int_distribution<int> rounding(0, 3);
  for (int series = 0; series < 300; ++series) {
    SCOPED_TRACE(series);
    std::vector<Kline> k;
    double mid = 100;
    // % and * bind equally and from the left, so this is 2 + (series % 97) * 7, from 2 to 674
    // bars.
    const std::size_t n = 2 + series % 97 * 7;
    for (std::size_t i = 0; i < n; ++i) {
      mid *= 1 + step(rng);
      // Coarse prices give equal lows and highs, so the earliest-on-ties rules are exercised.
      const double scale = rounding(rng) == 0 ? 1 : 100;
      // About one bar in four is rounded to whole units, the others to hundredths. mid itself
      // stays unrounded, so the error does not build up.
      const double low = std::round(mid * (1 - wick(rng)) * scale) / scale;
      const double high = std::round(mid * (1 + wick(rng)) * scale) / scale;
      k.push_back(Kline{.open_time = static_cast<std::int64_t>(i) * bar_ms, .high = high, .low = low});
    }
    for (std::uint64_t max_bars : {0u, 1u, 5u, 15u, 120u}) {
      auto want = plain_scan(k, 2, max_bars, false);
      auto downs = plain_scan(k, 2, max_bars, true);
      want.insert(want.end(), downs.begin(), downs.end());
      // Each direction yields at most one move per start, so start and direction together settle
      // the order, with up before down.
      std::stable_sort(want.begin(), want.end(), [](const Move& a, const Move& b) {
        return a.start != b.start ? a.start < b.start : a.dir < b.dir;
      });
      ASSERT_EQ(find_moves(k, 2, max_bars), want) << "max_bars " << max_bars;
    }
  }
}

TEST(FirstThresholdBar, FirstQualifyingBarWithinTheLimit) {
  const auto k = bars({{100, 100}, {100, 104}, {100, 105}, {100, 107}, {94, 100}});
  const ExtremeTables tables(k);
  // ScanContext takes the threshold as a fraction, 0.05, where find_moves takes 5 percent.
  const ScanContext up(k, 0.05, 3, false, tables);
  EXPECT_EQ(first_threshold_bar(up, 0), 2u);
  // Bar 3's own high of 107 does not count, and bar 4 only reaches 100 of the 105 needed.
  EXPECT_EQ(first_threshold_bar(up, 3), std::nullopt);
  EXPECT_EQ(first_threshold_bar(ScanContext(k, 0.05, 1, false, tables), 0), std::nullopt);
  EXPECT_EQ(first_threshold_bar(ScanContext(k, 0.05, 3, true, tables), 0), std::nullopt);
  // The falling threshold is 0.95 * 100 = 95. Only bar 4, with a low of 94, meets it, which a
  // limit of 3 bars misses and a limit of 4 includes.
  EXPECT_EQ(first_threshold_bar(ScanContext(k, 0.05, 4, true, tables), 0), 4u);
}

TEST(HourlyVolatility, NeedsSixReturnsAndSkipsNonPositiveCloses) {
  const std::vector<double> six = {100, 101, 100, 102, 101, 103};
  EXPECT_EQ(log_returns(six).size(), 5u);
  EXPECT_EQ(hourly_volatility_pct(six), std::nullopt);
  std::vector<double> seven = six;
  seven.push_back(102);
  const auto r = log_returns(seven);
  ASSERT_EQ(r.size(), 6u);
  double mean = 0;
  for (double x : r) mean += x / 6;
  double sq = 0;
  for (double x : r) sq += (x - mean) * (x - mean);
  ASSERT_TRUE(hourly_volatility_pct(seven).has_value());
  // This is the sample deviation, dividing by 6 - 1 = 5, scaled by the root of 8760 = 24 * 365
  // hours and given in percent.
  EXPECT_DOUBLE_EQ(*hourly_volatility_pct(seven), std::sqrt(sq / 5) * std::sqrt(8760.0) * 100);
  // A close of 0 drops both returns that touch it.
  EXPECT_EQ(log_returns(std::vector<double>{100, 101, 0, 102, 103}),
            (std::vector<double>{std::log(101.0 / 100), std::log(103.0 / 102)}));
}

}  // namespace
}  // namespace kestrune::analyzer
