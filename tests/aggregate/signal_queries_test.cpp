#include "aggregate/signal_queries.hpp"

#include <gtest/gtest.h>

#include "flow_fixture.hpp"

namespace kestrune::aggregate {
namespace {

class SignalQueriesTest : public testing::Test {
 protected:
  SignalQueriesTest() {
    for (std::int64_t index = 0; index < 20; ++index) {
      state_.ingest(trade_at(at_10 + index * minute_ms, 100, 1, buy));
    }
  }

  std::string range(std::int64_t from, std::int64_t to) {
    auto answer = footprint_signals({"BTCUSDT", state_, mutex_}, {.tf_min = 1, .from = from, .to = to, .group = 1,
                                                                  .mask = 1},
                                    config_, cache_, epoch_, clock_);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->to_json() : std::string();
  }

  FlowState state_{1};
  std::mutex mutex_;
  SignalConfig config_;
  SignalRangeCache cache_;
  std::atomic<std::uint64_t> epoch_{0};
  types::ManualClock clock_{at_10 + 20 * minute_ms + 30000};
};

TEST_F(SignalQueriesTest, ClosedRangeIsCachedUntilTheEpochMoves) {
  const std::string first = range(at_10 + 15 * minute_ms, at_10 + hour_ms);
  // The warm-up reaches back to the buffer start, not before it.
  EXPECT_TRUE(first.ends_with(R"("group":1,"warm_from":)" + std::to_string(at_10) + R"(,"notice":null})")) << first;
  // A trade that did not move the epoch is not seen: the answer comes from the cache.
  state_.ingest(trade_at(at_10 - minute_ms, 100, 1, buy));
  EXPECT_EQ(range(at_10 + 15 * minute_ms, at_10 + hour_ms), first);
  ++epoch_;
  EXPECT_NE(range(at_10 + 15 * minute_ms, at_10 + hour_ms), first);
  EXPECT_EQ(cache_.size(), 1U);
}

TEST_F(SignalQueriesTest, FewBarsGiveTheNotice) {
  config_.min_warmup = 50;
  EXPECT_NE(range(at_10, at_10 + hour_ms).find(R"("notice":"insufficient_history")"), std::string::npos);
}

TEST_F(SignalQueriesTest, BadRequest) {
  auto answer = footprint_signals({"BTCUSDT", state_, mutex_}, {.tf_min = 0, .from = 0, .to = 1, .group = 1},
                                  config_, cache_, epoch_, clock_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "bad timeframe or row size");
}

TEST_F(SignalQueriesTest, LiveDetectorReusedForSixtySecondsWithinABar) {
  LiveDetectors detectors;
  auto live = [&] {
    auto answer = live_footprint_signals({"BTCUSDT", state_, mutex_}, {.tf_min = 1, .group = 1, .mask = 1},
                                         config_, detectors, clock_);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->to_json() : std::string();
  };
  EXPECT_EQ(live(), R"({"live":[],"closed_through":)" + std::to_string(at_10 + 19 * minute_ms) + R"(,"group":1})");
  EXPECT_EQ(detectors.size(), 1U);
  config_.imb_ratio = 2.5;  // another configuration, another detector
  live();
  EXPECT_EQ(detectors.size(), 2U);
  detectors.remove_idle(clock_.now_ms() + 300000, /*idle_ms=*/300000);
  EXPECT_EQ(detectors.size(), 0U);
}

TEST(LiveDetectors, Freshness) {
  LiveDetectors detectors;
  const LiveDetectorKey key{"BTCUSDT", minute_ms, 1, SignalConfig{}.fingerprint(), 1};
  EXPECT_FALSE(detectors.touch_fresh(key, 0, 0));
  detectors.insert(key, SignalDetector(SignalConfig{}, 1, 1, minute_ms), /*now_ms=*/1000, /*last_closed=*/0);
  EXPECT_TRUE(detectors.touch_fresh(key, 1000 + 60000, 0));   // exactly 60 s is still fresh
  EXPECT_FALSE(detectors.touch_fresh(key, 1000 + 61000, 0));  // older than that
  EXPECT_FALSE(detectors.touch_fresh(key, 2000, minute_ms));  // a bar closed since
  detectors.remove_symbol("BTCUSDT");
  EXPECT_EQ(detectors.size(), 0U);
}

TEST(SignalRangeCache, SixtyFifthKeyEvictsTheFirst) {
  SignalRangeCache cache;
  for (int index = 0; index <= static_cast<int>(SignalRangeCache::capacity); ++index) {
    cache.store("BTCUSDT|sig|" + std::to_string(index), 0, SignalRangeAnswer{.group = index});
  }
  EXPECT_EQ(cache.size(), SignalRangeCache::capacity);
  EXPECT_FALSE(cache.find("BTCUSDT|sig|0", 0));
  EXPECT_EQ(cache.find("BTCUSDT|sig|1", 0)->group, 1);
  EXPECT_FALSE(cache.find("BTCUSDT|sig|1", 1));  // another epoch misses
}

}  // namespace
}  // namespace kestrune::aggregate
