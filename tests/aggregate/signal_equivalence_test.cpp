// The detector against the implementation it replaced (signal_reference.hpp) on random series: every signal,
// every level's later state, the statistics and the live bar's signals must come out the same.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/signal_detector.hpp"
#include "signal_reference.hpp"

namespace kestrune::aggregate {
namespace {

constexpr std::int64_t minute = 60000;

reference::Bar reference_bar(const FlowBar& bar) {
  reference::Bar old{.open = bar.open, .high = bar.high, .low = bar.low, .close = bar.close, .t = bar.t,
                     .delta = bar.delta, .fallback_share = bar.fallback_share};
  for (const auto& [row, sides] : bar.rows) {
    old.rows.emplace(row, sides);
  }
  return old;
}

std::vector<reference::Bar> reference_bars(const std::vector<FlowBar>& bars) {
  std::vector<reference::Bar> old;
  for (const auto& bar : bars) {
    old.push_back(reference_bar(bar));
  }
  return old;
}

// A random walk of bars with the shapes that steer the tests: runs of heavy rows, holes between rows, quiet
// stretches and level shifts of the volume (which move the median far), missing prices, ties, fallback minutes.
class SeriesMaker {
public:
  explicit SeriesMaker(std::uint64_t seed) : random_(seed) {}

  SignalConfig config() {
    SignalConfig config;
    config.stats_window = pick({1, 3, 20, 100, 100, 150});
    config.min_warmup = pick({0, 1, 10, 10, 30});
    config.swing_lookback = pick({0, 1, 2, 10, 10});
    config.stack_min = static_cast<std::uint32_t>(pick({0, 1, 3, 3, 5}));
    config.imb_ratio = pick_real({1.5, 3, 3});
    config.min_cell_mult = pick_real({0, 0.5, 0.5, 2});
    config.absorb_band = pick_real({0, 0.35, 0.35, 1});
    config.naked_poc_pct = pick_real({0, 0.5, 0.8, 1});
    config.div_mult = pick_real({0.5, 1, 2});
    return config;
  }

  std::vector<FlowBar> bars(std::int64_t group, double tick) {
    const auto count = uniform(1, 200);
    std::vector<FlowBar> bars;
    double centre = 1000;
    double level = 10;
    for (std::int64_t index = 0; index < count; ++index) {
      if (chance(0.03)) {
        level = std::exp(uniform_real(-3, 6));  // the flow's size changes, the median moves far
      }
      centre += uniform_real(-8, 8);
      bars.push_back(bar(index, centre, level, group, tick));
    }
    return bars;
  }

  bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
  std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random_);
  }
  double uniform_real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }

private:
  std::uint64_t pick(std::initializer_list<std::uint64_t> values) {
    return values.begin()[uniform(0, static_cast<std::int64_t>(values.size()) - 1)];
  }
  double pick_real(std::initializer_list<double> values) {
    return values.begin()[uniform(0, static_cast<std::int64_t>(values.size()) - 1)];
  }

  // Coarse volumes, so that ties are common.
  double volume(double level) {
    if (chance(0.15)) {
      return 0;
    }
    return std::round(std::exp(std::normal_distribution<double>(0, 1.2)(random_)) * level * 4) / 4;
  }

  FlowBar bar(std::int64_t index, double centre, double level, std::int64_t group, double tick) {
    FlowBar bar{.t = index * minute};
    if (chance(0.04)) {
      return bar;  // no rows at all
    }
    const auto rows = uniform(0, 32);
    const auto low_row = static_cast<std::int64_t>(std::floor(centre / tick / static_cast<double>(group))) - rows / 2;
    const bool heavy_buying = chance(0.2);
    const bool heavy_selling = chance(0.2);
    for (std::int64_t row = low_row; row < low_row + rows; ++row) {
      if (chance(0.1)) {
        continue;  // a hole
      }
      double sell = volume(level);
      double buy = volume(level);
      if (heavy_buying && row > low_row + rows / 3 && row < low_row + rows / 2) {
        buy *= 8;
      }
      if (heavy_selling && row >= low_row + rows / 2 && row < low_row + 2 * rows / 3) {
        sell *= 8;
      }
      bar.rows.push_back(row, sell, buy);
      bar.delta += buy - sell;
      bar.vol += sell + buy;
    }
    const double row_price = tick * static_cast<double>(group);
    if (!chance(0.05)) {
      bar.high = static_cast<double>(low_row + rows - 1 + uniform(0, 3)) * row_price;
      bar.low = static_cast<double>(low_row - uniform(0, 3)) * row_price;
    }
    if (!chance(0.05)) {
      bar.open = uniform_real(static_cast<double>(low_row), static_cast<double>(low_row + rows)) * row_price;
    }
    if (!chance(0.05)) {
      bar.close = uniform_real(static_cast<double>(low_row - 2), static_cast<double>(low_row + rows + 2)) * row_price;
    }
    if (chance(0.1)) {
      bar.fallback_share = uniform_real(0, 1);
    }
    return bar;
  }

  std::mt19937_64 random_;
};

TEST(SignalEquivalence, TwoThousandRandomSeriesMatchTheReplacedDetector) {
  std::size_t signals_seen = 0;
  for (std::uint64_t series = 0; series < 2000; ++series) {
    SCOPED_TRACE(testing::Message() << "series " << series);
    SeriesMaker maker(series);
    const SignalConfig config = maker.config();
    const std::int64_t group = maker.uniform(1, 3);
    const double tick = maker.chance(0.5) ? 1 : 0.5;
    const auto bars = maker.bars(group, tick);
    // Some bars go to the thin list, which only feeds the swing window.
    std::vector<FlowBar> full;
    std::vector<FlowBar> thin;
    for (const auto& bar : bars) {
      (maker.chance(0.1) ? thin : full).push_back(bar);
    }
    SignalDetector detector(config, tick, group, minute);
    detector.feed_bars(full, thin);
    reference::SignalDetector old(config, tick, group, minute);
    const auto old_full = reference_bars(full);
    const auto old_thin = reference_bars(thin);
    old.feed_bars(old_full, old_thin);

    ASSERT_EQ(detector.signals(), old.signals());
    ASSERT_EQ(detector.bars_seen(), old.bars_seen());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(detector.median_cell()), std::bit_cast<std::uint64_t>(old.median_cell()));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(detector.mean_abs_delta()),
              std::bit_cast<std::uint64_t>(old.mean_abs_delta()));
    if (!bars.empty()) {
      FlowBar live = bars.back();
      live.t += minute;
      ASSERT_EQ(detector.detect_bar(live, /*live=*/true), old.detect_bar(reference_bar(live), /*live=*/true));
    }
    signals_seen += detector.signals().size();
  }
  // The series must reach the tests, or the comparison proves little.
  EXPECT_GT(signals_seen, 20000U);
}

}  // namespace
}  // namespace kestrune::aggregate
