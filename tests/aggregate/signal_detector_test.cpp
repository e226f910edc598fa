#include "aggregate/signal_detector.hpp"
#include "types/time_units.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

using types::minute_ms;

using Rows = BarRows;

FlowBar bar_at(std::int64_t index, Rows rows, std::optional<double> close = std::nullopt,
               std::optional<double> high = std::nullopt, std::optional<double> low = std::nullopt) {
  FlowBar bar;
  bar.t = index * minute_ms;
  bar.rows = std::move(rows);
  bar.close = close;
  bar.high = high;
  bar.low = low;
  return bar;
}

const Rows stack_rows{{10, {0, 40}}, {11, {0, 40}}, {12, {0, 40}}};

const Signal* find_kind(const std::vector<Signal>& signals, SignalKind kind) {
  for (const auto& signal : signals) {
    if (signal.kind == kind) {
      return &signal;
    }
  }
  return nullptr;
}

TEST(SignalDetector, WarmUpThenStackTestedAndBroken) {
  SignalDetector detector(SignalConfig{}, /*tick=*/1, /*group=*/1, minute_ms);
  for (std::int64_t index = 0; index < 10; ++index) {
    detector.push_bar(bar_at(index, stack_rows));
    detector.push_bar(bar_at(index, {}));  // a bar without rows neither counts nor is tested
  }
  EXPECT_TRUE(detector.signals().empty());
  EXPECT_EQ(detector.bars_seen(), 10U);
  EXPECT_DOUBLE_EQ(detector.median_cell(), 40);

  detector.push_bar(bar_at(10, stack_rows));  // the eleventh bar with rows is the first tested
  ASSERT_EQ(detector.signals().size(), 1U);
  const Signal first = detector.signals()[0];
  EXPECT_EQ(first.bar_t, 10 * minute_ms);
  EXPECT_DOUBLE_EQ(first.price_lo, 9.5);

  // A bar reaching down into the zone and closing inside it tests it.
  detector.push_bar(bar_at(11, {{12, {1, 1}}}, /*close=*/12, /*high=*/13, /*low=*/12));
  EXPECT_EQ(detector.signals()[0].status, SignalStatus::tested);
  EXPECT_EQ(detector.signals()[0].tests, 1U);

  // A close below the zone breaks it, for good.
  detector.push_bar(bar_at(12, {{9, {1, 1}}}, /*close=*/9, /*high=*/12, /*low=*/9));
  EXPECT_EQ(detector.signals()[0].status, SignalStatus::broken);
  EXPECT_EQ(detector.signals()[0].end_t, 12 * minute_ms);
  detector.push_bar(bar_at(13, {{11, {1, 1}}}, 11, 12, 10));
  EXPECT_EQ(detector.signals()[0].status, SignalStatus::broken);
  EXPECT_EQ(detector.signals()[0].tests, 1U);
}

class AbsorptionStream : public testing::Test {
 protected:
  AbsorptionStream() {
    for (std::int64_t index = 0; index < 10; ++index) {
      detector_.push_bar(bar_at(index, {{10, {0, 40}}}));
    }
    // Heavy buying at the top row 20 that failed: the bar closes at 12.
    detector_.push_bar(bar_at(10, {{20, {0, 200}}, {10, {1, 1}}}, /*close=*/12, /*high=*/20, /*low=*/10));
  }

  const Signal& absorption() const { return *find_kind(detector_.signals(), SignalKind::absorption); }

  SignalDetector detector_{SignalConfig{}, /*tick=*/1, /*group=*/1, minute_ms};
};

TEST_F(AbsorptionStream, ConfirmedByACloseBeyondTheZone) {
  ASSERT_NE(find_kind(detector_.signals(), SignalKind::absorption), nullptr);
  const std::uint8_t found = absorption().strength;
  detector_.push_bar(bar_at(11, {{9, {1, 1}}}, /*close=*/9, /*high=*/12, /*low=*/8));
  EXPECT_TRUE(absorption().confirmed);
  EXPECT_EQ(absorption().strength, found + 20);
}

TEST_F(AbsorptionStream, OnlyTheNextBarCanConfirm) {
  struct Case {
    std::string_view name;
    FlowBar next;
  };
  const Case cases[] = {
      {"closes inside the zone", bar_at(11, {{19, {1, 1}}}, /*close=*/19.6, /*high=*/19.6, /*low=*/19)},
      {"has no close", bar_at(11, {{19, {1, 1}}}, std::nullopt, /*high=*/19.6, /*low=*/19)},
      {"has no row span", bar_at(11, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignalDetector detector = detector_;
    detector.push_bar(c.next);
    detector.push_bar(bar_at(12, {{9, {1, 1}}}, /*close=*/9, /*high=*/12, /*low=*/8));  // too late to confirm
    EXPECT_FALSE(find_kind(detector.signals(), SignalKind::absorption)->confirmed);
  }
}

TEST_F(AbsorptionStream, NakedPocResolvedWhenCovered) {
  const auto* naked = find_kind(detector_.signals(), SignalKind::naked_poc);
  ASSERT_NE(naked, nullptr);
  EXPECT_EQ(naked->row_lo, 20);
  detector_.push_bar(bar_at(11, {{12, {1, 1}}}, 12, /*high=*/19, /*low=*/10));
  EXPECT_EQ(find_kind(detector_.signals(), SignalKind::naked_poc)->status, SignalStatus::active);
  detector_.push_bar(bar_at(12, {{12, {1, 1}}}, 12, /*high=*/21, /*low=*/15));
  naked = find_kind(detector_.signals(), SignalKind::naked_poc);
  EXPECT_EQ(naked->status, SignalStatus::resolved);
  EXPECT_EQ(naked->end_t, 12 * minute_ms);
}

TEST(SignalDetector, MeanAbsoluteDeltaCoversItsWindowOnly) {
  struct Case {
    std::string_view name;
    std::vector<double> deltas;
    double want;
  };
  // A running sum would keep what rounding lost when the big value came in, or the NaN, after it left.
  const Case cases[] = {
      {"huge value left the window", {1e20, -1, 1}, 1},
      {"NaN left the window", {std::nan(""), 2, -4}, 3},
      {"window not yet full", {2, -4}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignalConfig config;
    config.stats_window = 2;
    SignalDetector detector(config, 1, 1, minute_ms);
    for (std::size_t index = 0; index < c.deltas.size(); ++index) {
      FlowBar bar = bar_at(static_cast<std::int64_t>(index), {{10, {1, 1}}});
      bar.delta = c.deltas[index];
      detector.push_bar(bar);
    }
    EXPECT_DOUBLE_EQ(detector.mean_abs_delta(), c.want);
  }
}

// Each level comes from a bar after a warm-up of ten bars of 40 at row 10 (M = 40, tick 1) and is then met by one
// later bar; the cases sit on both sides of where each kind ends.
TEST(SignalDetector, LevelsTestedBrokenAndResolved) {
  struct Case {
    std::string_view name;
    FlowBar level_bar;
    SignalKind kind;
    SignalSide side;
    FlowBar next;
    SignalStatus want;
  };
  // Heavy selling in the bottom row 50 that failed: the bar closes at 58.
  const FlowBar bull_absorption = bar_at(10, {{50, {200, 0}}, {60, {1, 1}}}, /*close=*/58, /*high=*/60, /*low=*/50);
  // Heavy buying in the top row 20 that failed: the bar closes at 12.
  const FlowBar bear_absorption = bar_at(10, {{20, {0, 200}}, {10, {1, 1}}}, /*close=*/12, /*high=*/20, /*low=*/10);
  // Both sides heavy at the top row 80 and at the bottom row 70.
  const FlowBar auctions = bar_at(10, {{80, {20, 20}}, {70, {20, 20}}}, /*close=*/75, /*high=*/80, /*low=*/70);
  const Case cases[] = {
      {"bull absorption, close inside the row below", bull_absorption, SignalKind::absorption, SignalSide::bull,
       bar_at(11, {{49, {1, 1}}}, /*close=*/48.6, /*high=*/52, /*low=*/48.6), SignalStatus::tested},
      {"bull absorption, close below the row below", bull_absorption, SignalKind::absorption, SignalSide::bull,
       bar_at(11, {{48, {1, 1}}}, /*close=*/48.4, /*high=*/52, /*low=*/48.4), SignalStatus::broken},
      {"bull absorption, not reached", bull_absorption, SignalKind::absorption, SignalSide::bull,
       bar_at(11, {{55, {1, 1}}}, /*close=*/56, /*high=*/57, /*low=*/51), SignalStatus::active},
      {"bear absorption, close inside the row above", bear_absorption, SignalKind::absorption, SignalSide::bear,
       bar_at(11, {{21, {1, 1}}}, /*close=*/21.4, /*high=*/21.4, /*low=*/17), SignalStatus::tested},
      {"bear absorption, close above the row above", bear_absorption, SignalKind::absorption, SignalSide::bear,
       bar_at(11, {{22, {1, 1}}}, /*close=*/21.6, /*high=*/21.6, /*low=*/17), SignalStatus::broken},
      {"bear auction, high at its row", auctions, SignalKind::unfinished_auction, SignalSide::bear,
       bar_at(11, {{80, {1, 1}}}, /*close=*/78, /*high=*/80, /*low=*/76), SignalStatus::active},
      {"bear auction, high one row past", auctions, SignalKind::unfinished_auction, SignalSide::bear,
       bar_at(11, {{81, {1, 1}}}, /*close=*/78, /*high=*/81, /*low=*/76), SignalStatus::resolved},
      {"bull auction, low at its row", auctions, SignalKind::unfinished_auction, SignalSide::bull,
       bar_at(11, {{70, {1, 1}}}, /*close=*/72, /*high=*/74, /*low=*/70), SignalStatus::active},
      {"bull auction, low one row past", auctions, SignalKind::unfinished_auction, SignalSide::bull,
       bar_at(11, {{69, {1, 1}}}, /*close=*/72, /*high=*/74, /*low=*/69), SignalStatus::resolved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignalDetector detector(SignalConfig{}, /*tick=*/1, /*group=*/1, minute_ms);
    for (std::int64_t index = 0; index < 10; ++index) {
      detector.push_bar(bar_at(index, {{10, {0, 40}}}));
    }
    detector.push_bar(c.level_bar);
    detector.push_bar(c.next);
    const Signal* level = nullptr;
    for (const auto& signal : detector.signals()) {
      if (signal.kind == c.kind && signal.side == c.side) {
        level = &signal;
        break;
      }
    }
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->status, c.want);
    EXPECT_EQ(level->tests, c.want == SignalStatus::tested ? 1U : 0U);
    EXPECT_EQ(level->end_t, c.want == SignalStatus::broken || c.want == SignalStatus::resolved
                                ? std::optional<std::int64_t>(11 * minute_ms)
                                : std::nullopt);
  }
}

// A thin bar is not tested, but its high is part of the swing that later bars must exceed.
TEST(SignalDetector, ThinBarHighCountsInTheSwing) {
  std::vector<FlowBar> full;
  for (std::int64_t index = 0; index < 10; ++index) {
    full.push_back(bar_at(index, {{101, {20, 20}}}, /*close=*/101, /*high=*/102, /*low=*/100));
  }
  // A new high at 105 on no buying: exhaustion, unless the thin bar before it already went to 110.
  full.push_back(bar_at(11, {{103, {5, 0}}}, /*close=*/103, /*high=*/105, /*low=*/103));
  const std::vector<FlowBar> thin{bar_at(10, {{108, {1, 1}}}, /*close=*/108, /*high=*/110, /*low=*/106)};
  const auto without_thin = detect_signals(full, {}, SignalConfig{}, 1, 1, minute_ms);
  ASSERT_EQ(without_thin.size(), 1U);
  EXPECT_EQ(without_thin[0].kind, SignalKind::exhaustion);
  EXPECT_TRUE(detect_signals(full, thin, SignalConfig{}, 1, 1, minute_ms).empty());
}

TEST(SignalDetector, LiveBarLeavesTheDetectorAlone) {
  SignalDetector detector(SignalConfig{}, 1, 1, minute_ms);
  for (std::int64_t index = 0; index < 11; ++index) {
    detector.push_bar(bar_at(index, stack_rows));
  }
  const auto before = detector.signals();
  const auto live = detector.detect_bar(bar_at(11, stack_rows), /*live=*/true);
  ASSERT_EQ(live.size(), 1U);
  EXPECT_TRUE(live[0].provisional);
  EXPECT_EQ(detector.signals(), before);
}

TEST(SignalDetector, ThinBarsOnlyMoveTheSwingWindow) {
  SignalConfig config;
  config.min_warmup = 0;
  std::vector<FlowBar> thin;
  for (std::int64_t index = 0; index < 10; ++index) {
    thin.push_back(bar_at(index, stack_rows, 11, /*high=*/12, /*low=*/10));
  }
  // With no full bar before it, M is still 0 for the first full bar: nothing found, nothing folded from thin bars.
  const std::vector<FlowBar> full{bar_at(10, stack_rows, 11, 12, 10)};
  EXPECT_TRUE(detect_signals(full, thin, config, /*tick=*/0, /*group=*/0, minute_ms).empty());
  SignalDetector detector(config, 1, 1, minute_ms);
  detector.feed_bars(full, thin);
  EXPECT_EQ(detector.bars_seen(), 1U);
}

TEST(SignalDetector, HugeCountsNeitherOverflowNorHang) {
  SignalConfig config;
  config.stats_window = config.swing_lookback = config.min_warmup = config.fade_after_bars =
      std::numeric_limits<std::uint64_t>::max();
  config.absorb_max_progress_rows = std::numeric_limits<std::int64_t>::max();
  config.absorb_reject_rows = std::numeric_limits<std::int64_t>::min();
  std::vector<FlowBar> bars;
  for (std::int64_t index = 0; index < 50; ++index) {
    bars.push_back(bar_at(index, stack_rows, 11, 12, 10));
  }
  config.min_warmup = 1;
  EXPECT_FALSE(detect_signals(bars, {}, config, 1, 1, minute_ms).empty());
}

}  // namespace
}  // namespace kestrune::aggregate
