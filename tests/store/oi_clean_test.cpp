/*
 * Checks the cleaning of open interest series, which removes false jumps from Binance points in
 * place and leaves other venues alone. Synthetic series are built from base values, cleaned, and
 * compared in both base and usd. The last tests go through the store: points are saved, then read
 * raw and cleaned from a start time, where the cleaning needs points from before that start.
 */
#include "store/oi_clean.hpp"

#include <limits>

#include "store_fixture.hpp"

namespace kestrune::store::testing {
namespace {

using types::OiPoint;
using types::VenueId;

constexpr std::int64_t five_minutes = 300000;

// Binance points every five minutes with usd = 10 × base.
std::vector<OiPoint> series(const std::vector<double>& bases, VenueId venue = VenueId::binance,
                            std::int64_t step_ms = five_minutes) {
  std::vector<OiPoint> points;
  for (std::size_t n = 0; n < bases.size(); ++n) {
    points.push_back({.ts = static_cast<std::int64_t>(n) * step_ms,
                      .exchange = venue,
                      .symbol = "S",
                      .usd = bases[n] * 10,
                      .base = bases[n]});
  }
  return points;
}

std::vector<double> flat(std::size_t count, double level = 100) { return std::vector<double>(count, level); }

// Each step shifts every point from its index to the end, so steps add up: +40 at 20 and -38 at 92
// give 100, then 140, then 102.
std::vector<double> with_steps(std::size_t count, std::vector<std::pair<std::size_t, double>> steps) {
  std::vector<double> bases = flat(count);
  for (const auto& [at, size] : steps) {
    for (std::size_t n = at; n < count; ++n) {
      bases[n] += size;
    }
  }
  return bases;
}

std::vector<double> bases_of(const std::vector<OiPoint>& points) {
  std::vector<double> bases;
  for (const auto& point : points) {
    bases.push_back(point.base);
  }
  return bases;
}

TEST(CleanOiSeries, CasesThatChangeNothing) {
  constexpr std::size_t six_hours = 72;  // steps of five minutes
  constexpr std::size_t hours_73 = 876;
  auto spike = [](std::size_t count) {
    auto bases = flat(count);
    bases[10] = 150;
    return bases;
  };
  auto gap_spike = series(spike(60));
  // Moves the spike and all later points together, so only the one interval before the spike grows
  // and the rest stay five minutes apart.
  for (std::size_t n = 10; n < gap_spike.size(); ++n) {
    gap_spike[n].ts += 20 * 60000;  // the spike comes 25 minutes after its predecessor
  }
  // The level jumps from 10 to 50, slides down to 38 and drops to 2. The steps are 40 and 36 with
  // mean 38, so removing that shift would bring the lowest plateau point to zero.
  auto dip = flat(30, 10);
  for (double level = 50; level >= 38; level -= 1) {
    dip.push_back(level);
  }
  for (int n = 0; n < 30; ++n) {
    dip.push_back(2);
  }
  struct Case {
    const char* name;
    std::vector<OiPoint> points;
  };
  // Each row breaks one condition for a correction. The spike has 23 points where the next test's
  // 24 are enough; 30 / 40 = 0.75 is too unequal a pair, while 38 / 40 is accepted further down.
  const Case cases[] = {
      {"23 points are too few", series(spike(23))},
      {"steps 73 hours apart", series(with_steps(hours_73 + 40, {{10, 40}, {10 + hours_73, -38}}))},
      {"ratio 0.75 does not pair", series(with_steps(200, {{10, 40}, {10 + six_hours, -30}}))},
      {"two steps up in a row", series(with_steps(200, {{10, 40}, {11, 35}, {80, -75}}))},
      {"a step across a gap", gap_spike},
      {"the stretch dips to the shift", series(dip)},
      {"other venues", series(spike(60), VenueId::bybit)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cleaning works in place, so it gets a copy and the row keeps the values to compare with.
    auto points = c.points;
    clean_oi_series(points);
    EXPECT_EQ(bases_of(points), bases_of(c.points));
    for (std::size_t n = 0; n < points.size(); ++n) {
      EXPECT_EQ(points[n].usd, c.points[n].usd);
    }
  }
}

TEST(CleanOiSeries, OnePointSpikeIsFlattened) {
  auto bases = flat(24);
  bases[10] = 150;
  auto points = series(bases);
  clean_oi_series(points);
  EXPECT_EQ(bases_of(points), flat(24));
  // usd is scaled by the same ratio as base, which brings it back to 1000.
  EXPECT_DOUBLE_EQ(points[10].usd, 1500.0 * 100 / 150);
}

TEST(CleanOiSeries, PlateauLosesTheMeanOfItsSteps) {
  constexpr std::size_t up = 20;
  constexpr std::size_t down = up + 72;  // six hours later
  auto points = series(with_steps(150, {{up, 40}, {down, -38}}));
  // An OKX point inside the plateau, at a time a Binance point also has, must neither change nor
  // split the plateau.
  points.insert(points.begin() + 30, OiPoint{.ts = points[30].ts, .exchange = VenueId::okx, .usd = 5, .base = 500});
  clean_oi_series(points);
  for (std::size_t n = 0; n < points.size(); ++n) {
    SCOPED_TRACE(n);
    const auto& point = points[n];
    if (point.exchange == VenueId::okx) {
      EXPECT_EQ(point.base, 500);
      continue;
    }
    // The inserted point moved the later ones up by one, so their index in the original series is
    // one less.
    const std::size_t position = n > 30 ? n - 1 : n;
    // The steps of 40 and 38 have mean 39, so the plateau falls from 140 to 101. The points after
    // it keep 102, as only the stretch between the steps is corrected.
    const double want = position < up ? 100 : position < down ? 101 : 102;
    EXPECT_DOUBLE_EQ(point.base, want);
    EXPECT_DOUBLE_EQ(point.usd, position >= up && position < down ? 1400.0 * 101 / 140 : want * 10);
  }
}

TEST(CleanOiSeries, SelectionAndMedian) {
  const std::vector<OiPoint> points{{.exchange = VenueId::binance, .base = 0},
                                    {.exchange = VenueId::bybit, .base = 5},
                                    {.ts = 7, .exchange = VenueId::binance, .base = 5},
                                    {.exchange = VenueId::binance, .base = std::nan("")}};
  // Zero, NaN and the other venue are left out. The result holds positions in the full list, which
  // the two calls below use to look up times and bases.
  const auto positions = binance_oi_indices(points);
  EXPECT_EQ(positions, std::vector<std::size_t>{2});
  EXPECT_EQ(oi_times_at(positions, points), std::vector<std::int64_t>{7});
  EXPECT_EQ(oi_bases_at(positions, points), std::vector<double>{5});
  EXPECT_TRUE(binance_oi_indices({}).empty());

  struct Case {
    std::vector<double> values;
    double want;
  };
  // An even count gives the upper of the two middle values, not their mean: 1, 2, 3, 4 gives 3.
  const Case cases[] = {{{3, 1, 2, 4}, 3}, {{2, 1, 3}, 2}, {{5}, 5}, {{-0.0, 0.0}, 0.0}};
  for (auto c : cases) {
    const double median = upper_median(c.values);
    EXPECT_EQ(median, c.want);
    // The equality check above cannot tell -0.0 from 0.0, so the sign is compared separately.
    EXPECT_EQ(std::signbit(median), std::signbit(c.want));  // -0.0 ranks below +0.0
  }
}

using OiSeriesTest = StoreTest;

// The step up lies before `from`: only the context loaded before it lets the cleaning see the plateau.
TEST_F(OiSeriesTest, CleanSeriesUsesContextBeforeItsStart) {
  auto store = open();
  const auto points = series(with_steps(200, {{20, 40}, {92, -40}}));
  store->save_oi_batch(points);
  // Point 50 lies inside the plateau of points 20 to 91. The expected 150 points, starting at
  // `from`, show that the earlier context is dropped again after cleaning.
  const std::int64_t from = points[50].ts;
  const auto raw = store->oi_series("S", from, /*clean=*/false);
  const auto cleaned = store->load_oi_cleaned("S", from);
  ASSERT_EQ(raw.size(), 150U);
  ASSERT_EQ(cleaned.size(), 150U);
  EXPECT_EQ(cleaned.front().ts, from);
  EXPECT_EQ(raw.front().base, 140);
  EXPECT_EQ(cleaned.front().base, 100);
}

// A start near the lowest time a command can send: the context before it stops at that limit instead of
// wrapping round (undefined behaviour) to a start after every stored point.
TEST_F(OiSeriesTest, StartAtTheLowestTimeReadsTheWholeSeries) {
  auto store = open();
  const auto points = series(with_steps(20, {}));
  store->save_oi_batch(points);
  for (const auto from : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1}) {
    EXPECT_EQ(store->load_oi_cleaned("S", from).size(), points.size());
  }
}

}  // namespace
}  // namespace kestrune::store::testing
