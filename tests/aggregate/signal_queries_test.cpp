#include "aggregate/signal_queries.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "aggregate/history_epoch.hpp"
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

TEST_F(SignalQueriesTest, AnAnswerIsCachedOnlyOnceATradeForItsBarsWouldMoveTheEpoch) {
  // Twenty bars from 10:00, one short of the warm-up until a trade fills the 10:20 bar.
  config_.min_warmup = 21;
  const std::int64_t minute_after = at_10 + 21 * minute_ms;
  struct Case {
    const char* name;
    std::int64_t to;
    std::int64_t now;
    bool kept;
  };
  const Case cases[] = {
      {"the last bar closed 10 s ago less 1 ms", at_10 + hour_ms, minute_after + late_trade_ms - 1, false},
      {"the last bar closed 10 s ago", at_10 + hour_ms, minute_after + late_trade_ms, true},
      // The range ends inside the 10:20 minute, long enough ago; but the whole minute is read, up to its end.
      {"the range ends inside the last bar", at_10 + 20 * minute_ms + 30000, minute_after + late_trade_ms - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowState state{1};
    for (std::int64_t index = 0; index < 20; ++index) {
      state.ingest(trade_at(at_10 + index * minute_ms, 100, 1, buy));
    }
    SignalRangeCache cache;
    clock_.set(c.now);
    const auto range_of = [&] {
      auto answer = footprint_signals({"BTCUSDT", state, mutex_}, {.tf_min = 1, .from = at_10, .to = c.to, .group = 1,
                                                                   .mask = 1},
                                      config_, cache, epoch_, clock_);
      EXPECT_TRUE(answer) << answer.error();
      return answer ? answer->to_json() : std::string();
    };
    const std::string before = range_of();
    EXPECT_NE(before.find(R"("notice":"insufficient_history")"), std::string::npos) << before;
    // The last millisecond of the 10:20 bar: at the first two rows' times a live trade there moves the epoch
    // only from 10:21:10.000 on.
    state.ingest(trade_at(minute_after - 1, 100, 1, buy));
    EXPECT_EQ(range_of() == before, c.kept);
    EXPECT_EQ(cache.size(), c.kept ? 1U : 0U);
  }
}

TEST_F(SignalQueriesTest, FewBarsGiveTheNotice) {
  config_.min_warmup = 50;
  EXPECT_NE(range(at_10, at_10 + hour_ms).find(R"("notice":"insufficient_history")"), std::string::npos);
}

// Counts set in code skip the reader's cap; the warm-up and fade arithmetic must still neither overflow nor reach
// back without end.
TEST_F(SignalQueriesTest, HugeCountsFromCode) {
  config_.stats_window = config_.fade_after_bars = std::numeric_limits<std::uint64_t>::max();
  EXPECT_NE(range(at_10, at_10 + hour_ms).find(R"("warm_from":)" + std::to_string(at_10)), std::string::npos);
  LiveDetectors detectors;
  EXPECT_TRUE(live_footprint_signals({"BTCUSDT", state_, mutex_}, {.tf_min = 1, .group = 1, .mask = 1}, config_,
                                     detectors, clock_));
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

// A stored detector is judged by what it was fed: five-minute bars, one closed bar short of the warm-up, and a
// late trade that fills the missing bar. Only a rebuilt detector sees that bar and so judges the live one.
TEST(LiveFootprintSignals, ReusedWithinSixtySecondsOfABarRebuiltAfter) {
  constexpr std::int64_t five_min = 5 * minute_ms;
  struct Case {
    std::string_view name;
    std::int64_t first_call;
    std::int64_t second_call;
    bool rebuilt;
  };
  const Case cases[] = {
      {"same bar, 60 s later", at_10 + 20 * minute_ms + 30000, at_10 + 21 * minute_ms + 30000, false},
      {"same bar, 61 s later", at_10 + 20 * minute_ms + 30000, at_10 + 21 * minute_ms + 31000, true},
      {"next bar, 15 s later", at_10 + 24 * minute_ms + 50000, at_10 + 25 * minute_ms + 5000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowState state{1};
    std::mutex mutex;
    for (std::int64_t index = 0; index < 20; ++index) {
      state.ingest(trade_at(at_10 + index * minute_ms, 100, 1, buy));  // four closed five-minute bars
    }
    SignalConfig config;
    config.min_warmup = 5;
    LiveDetectors detectors;
    types::ManualClock clock{c.first_call};
    auto live = [&] {
      auto answer = live_footprint_signals({"BTCUSDT", state, mutex}, {.tf_min = 5, .group = 1, .mask = 1}, config,
                                           detectors, clock);
      EXPECT_TRUE(answer) << answer.error();
      return answer ? answer->live : std::vector<Signal>{};
    };
    // Three rows of heavy buying in the bar of the second call: a stacked imbalance once the warm-up is met.
    const std::int64_t live_open = bucket_start(c.second_call, five_min);
    for (const double px : {200.0, 201.0, 202.0}) {
      state.ingest(trade_at(live_open + 1000, px, 5, buy));
    }
    EXPECT_TRUE(live().empty());
    state.ingest(trade_at(at_10 - five_min, 100, 1, buy));  // late history: a fifth closed bar
    clock.set(c.second_call);
    EXPECT_EQ(!live().empty(), c.rebuilt);
    EXPECT_EQ(detectors.size(), 1U);
  }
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

// Past its capacity the cache drops the answer used least recently, not the one stored first.
TEST(SignalRangeCache, AnAnswerReadAgainOutlivesLaterOnesLeftUnread) {
  SignalRangeCache cache;
  for (int index = 0; index < static_cast<int>(SignalRangeCache::capacity); ++index) {
    cache.store("BTCUSDT|sig|" + std::to_string(index), 0, SignalRangeAnswer{.group = index});
  }
  ASSERT_TRUE(cache.find("BTCUSDT|sig|0", 0));
  cache.store("BTCUSDT|sig|new", 0, SignalRangeAnswer{});
  EXPECT_TRUE(cache.find("BTCUSDT|sig|0", 0));
  EXPECT_FALSE(cache.find("BTCUSDT|sig|1", 0));
  EXPECT_EQ(cache.size(), SignalRangeCache::capacity);
}

}  // namespace
}  // namespace kestrune::aggregate
