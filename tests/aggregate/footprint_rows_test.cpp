#include "aggregate/footprint_rows.hpp"

#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "flow_fixture.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate {
namespace {

std::string text_of(const FootprintAnswer& answer) {
  std::string text;
  answer.append_json(text);
  return text;
}

class FootprintRowsTest : public testing::Test {
 protected:
  FootprintRowsTest() {
    state_.ingest(trade_at(at_10, 10, 1, buy));
    state_.ingest(trade_at(at_10 + 5 * minute_ms, 11, 2, sell));  // the bar in progress at 10:05:30
  }

  std::string rows(std::int64_t from, std::int64_t to, std::string_view symbol = "BTCUSDT") {
    auto answer = footprint_rows({symbol, state_, mutex_}, {.tf_min = 1, .from = from, .to = to, .group = 1,
                                                             .mask = types::all_mask},
                                 cache_, epoch_, clock_);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? text_of(*answer) : std::string();
  }

  static std::string bar(std::int64_t t, const char* cells, const char* delta, int poc, const char* vol) {
    return fmt::format(R"({{"cells":{},"delta":{},"poc":{},"t":{},"vol":{}}})", cells, delta, poc, t, vol);
  }

  FlowState state_{1};
  std::mutex mutex_;
  ResultCache cache_;
  std::atomic<std::uint64_t> epoch_{0};
  types::ManualClock clock_{at_10 + 5 * minute_ms + 30000};
};

TEST_F(FootprintRowsTest, ClosedBarsComeFromTheCacheUntilTheEpochMoves) {
  const std::string closed = bar(at_10, "[[10,0.0,1.0]]", "1.0", 10, "1.0");
  const std::string want = R"({"bars":[)" + closed + R"(],"buffer_start":)" + std::to_string(at_10) + R"(,"tick":1.0})";
  EXPECT_EQ(rows(at_10, at_10 + minute_ms), want);
  // A trade that did not move the epoch is not seen in the closed part.
  state_.ingest(trade_at(at_10 + 1, 10, 4, sell));
  EXPECT_EQ(rows(at_10, at_10 + minute_ms), want);
  ++epoch_;
  EXPECT_NE(rows(at_10, at_10 + minute_ms), want);
  EXPECT_EQ(cache_.size(), 1U);  // the stale entry was replaced, not kept beside the new one
}

TEST_F(FootprintRowsTest, LiveBarIsAlwaysFresh) {
  // Two ranges reaching past the live open share one closed entry; the live bar follows new trades.
  const std::string both = rows(at_10, at_10 + hour_ms);
  EXPECT_NE(both.find(std::to_string(at_10 + 5 * minute_ms)), std::string::npos);
  state_.ingest(trade_at(at_10 + 5 * minute_ms + 1, 11, 1, buy));
  EXPECT_NE(rows(at_10, at_10 + 2 * hour_ms).find(R"([[11,2.0,1.0]])"), std::string::npos);
  EXPECT_EQ(cache_.size(), 1U);
  // A range inside the live bar skips the cache.
  const std::string live = rows(at_10 + 5 * minute_ms + 10, at_10 + hour_ms);
  EXPECT_EQ(live.find(R"("t":)" + std::to_string(at_10) + ","), std::string::npos);
  EXPECT_NE(live.find(R"("cells":[[11,2.0,1.0]])"), std::string::npos);
  EXPECT_EQ(cache_.size(), 1U);
}

TEST_F(FootprintRowsTest, EmptyAggregateAndBadRequests) {
  const FlowState empty(0.5);
  std::mutex mutex;
  auto answer = footprint_rows({"ETHUSDT", empty, mutex}, {.tf_min = 5, .from = 0, .to = at_10, .group = 1,
                                                          .mask = types::all_mask},
                               cache_, epoch_, clock_);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text_of(*answer), R"({"bars":[],"buffer_start":0,"tick":0.5})");
  for (const auto& request : {FootprintRequest{.tf_min = 0, .to = 1, .group = 1},
                              FootprintRequest{.tf_min = -5, .to = 1, .group = 1},
                              FootprintRequest{.tf_min = std::numeric_limits<std::int64_t>::max(), .to = 1, .group = 1},
                              FootprintRequest{.tf_min = 1, .to = 1, .group = 0},
                              FootprintRequest{.tf_min = 1, .from = 2, .to = 1, .group = 1}}) {
    const auto refused = footprint_rows({"ETHUSDT", empty, mutex}, request, cache_, epoch_, clock_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "bad timeframe or row size");
  }
}

TEST(ResultCacheTest, CapacityReplacementAndSymbolRemoval) {
  EpochCache<int> cache;
  for (int index = 0; index <= static_cast<int>(EpochCache<int>::capacity); ++index) {
    cache.store(fmt::format("BTC|fp|{}", index), 0, index);
  }
  EXPECT_EQ(cache.size(), EpochCache<int>::capacity);
  EXPECT_FALSE(cache.find("BTC|fp|0", 0));  // the 65th key pushed out the first
  EXPECT_EQ(cache.find("BTC|fp|1", 0), 1);
  EXPECT_FALSE(cache.find("BTC|fp|1", 1));  // another epoch never hits
  cache.store("BTCUSDT|fp|1", 0, 7);
  cache.remove_symbol("BTC");
  EXPECT_EQ(cache.size(), 1U);
  EXPECT_EQ(cache.find("BTCUSDT|fp|1", 0), 7);
}

}  // namespace
}  // namespace kestrune::aggregate
