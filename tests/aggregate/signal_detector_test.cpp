#include "aggregate/signal_detector.hpp"

#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

constexpr std::int64_t minute = 60000;

using Rows = std::map<std::int64_t, std::pair<double, double>>;

FlowBar bar_at(std::int64_t index, Rows rows, std::optional<double> close = std::nullopt,
               std::optional<double> high = std::nullopt, std::optional<double> low = std::nullopt) {
  FlowBar bar;
  bar.t = index * minute;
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
  SignalDetector detector(SignalConfig{}, /*tick=*/1, /*group=*/1, minute);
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
  EXPECT_EQ(first.bar_t, 10 * minute);
  EXPECT_DOUBLE_EQ(first.price_lo, 9.5);

  // A bar reaching down into the zone and closing inside it tests it.
  detector.push_bar(bar_at(11, {{12, {1, 1}}}, /*close=*/12, /*high=*/13, /*low=*/12));
  EXPECT_EQ(detector.signals()[0].status, SignalStatus::tested);
  EXPECT_EQ(detector.signals()[0].tests, 1U);

  // A close below the zone breaks it, for good.
  detector.push_bar(bar_at(12, {{9, {1, 1}}}, /*close=*/9, /*high=*/12, /*low=*/9));
  EXPECT_EQ(detector.signals()[0].status, SignalStatus::broken);
  EXPECT_EQ(detector.signals()[0].end_t, 12 * minute);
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

  SignalDetector detector_{SignalConfig{}, /*tick=*/1, /*group=*/1, minute};
};

TEST_F(AbsorptionStream, ConfirmedByACloseBeyondTheZone) {
  ASSERT_NE(find_kind(detector_.signals(), SignalKind::absorption), nullptr);
  const std::uint8_t found = absorption().strength;
  detector_.push_bar(bar_at(11, {{9, {1, 1}}}, /*close=*/9, /*high=*/12, /*low=*/8));
  EXPECT_TRUE(absorption().confirmed);
  EXPECT_EQ(absorption().strength, found + 20);
}

TEST_F(AbsorptionStream, OnlyTheNextBarCanConfirm) {
  detector_.push_bar(bar_at(11, {{19, {1, 1}}}, /*close=*/19.6, /*high=*/19.6, /*low=*/19));  // inside the zone
  detector_.push_bar(bar_at(12, {{9, {1, 1}}}, /*close=*/9, /*high=*/12, /*low=*/8));
  EXPECT_FALSE(absorption().confirmed);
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
  EXPECT_EQ(naked->end_t, 12 * minute);
}

TEST(SignalDetector, LiveBarLeavesTheDetectorAlone) {
  SignalDetector detector(SignalConfig{}, 1, 1, minute);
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
  EXPECT_TRUE(detect_signals(full, thin, config, /*tick=*/0, /*group=*/0, minute).empty());
  SignalDetector detector(config, 1, 1, minute);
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
  EXPECT_FALSE(detect_signals(bars, {}, config, 1, 1, minute).empty());
}

}  // namespace
}  // namespace kestrune::aggregate
