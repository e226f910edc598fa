#include "aggregate/footprint_rows.hpp"

#include <array>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "aggregate/bars.hpp"
#include "aggregate/history_epoch.hpp"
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

  std::string rows(std::int64_t from, std::int64_t to, std::int64_t tf_min = 1) {
    auto answer = footprint_rows({"BTCUSDT", state_, mutex_}, epoch_,
                                 {.tf_min = tf_min, .from = from, .to = to, .group = 1, .mask = types::all_mask},
                                 cache_, clock_);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? text_of(*answer) : std::string();
  }

  static std::string bar(std::int64_t t, const char* cells, const char* delta, int poc, const char* vol) {
    return fmt::format(R"({{"cells":{},"delta":{},"poc":{},"t":{},"vol":{}}})", cells, delta, poc, t, vol);
  }

  FlowState state_{1};
  std::mutex mutex_;
  ResultCache cache_;
  SymbolEpoch epoch_{/*watch=*/1};
  types::ManualClock clock_{at_10 + 5 * minute_ms + 30000};
};

TEST_F(FootprintRowsTest, ClosedBarsComeFromTheCacheUntilTheEpochMoves) {
  const std::string closed = bar(at_10, "[[10,0.0,1.0]]", "1.0", 10, "1.0");
  const std::string want = R"({"bars":[)" + closed + R"(],"buffer_start":)" + std::to_string(at_10) + R"(,"tick":1.0})";
  EXPECT_EQ(rows(at_10, at_10 + minute_ms), want);
  // A trade that did not move the epoch is not seen in the closed part, whichever way the range moved: the kept
  // text is copied, not written again.
  state_.ingest(trade_at(at_10 + 1, 10, 4, sell));
  EXPECT_EQ(rows(at_10, at_10 + minute_ms), want);
  EXPECT_EQ(rows(at_10 - 1, at_10 + minute_ms), want);
  EXPECT_EQ(rows(at_10 + 1, at_10 + minute_ms + 1), want);
  epoch_.raise();
  EXPECT_EQ(rows(at_10 - 2, at_10 + minute_ms), R"({"bars":[)" + bar(at_10, "[[10,4.0,1.0]]", "-3.0", 10, "5.0") +
                                                   R"(],"buffer_start":)" + std::to_string(at_10) + R"(,"tick":1.0})");
  EXPECT_EQ(cache_.size(), 1U);  // the stale series was replaced, not kept beside the new one
}

TEST_F(FootprintRowsTest, ABarIsKeptOnlyOnceATradeForItWouldMoveTheEpoch) {
  // The 10:05 minute has closed; a live trade for it moves the epoch only when it is 10 s late or more.
  struct Case {
    const char* name;
    std::int64_t now;
    bool kept;
  };
  const Case cases[] = {
      {"a live trade may still arrive unnoticed", at_10 + 6 * minute_ms + late_trade_ms - 1, false},
      {"any later trade moves the epoch", at_10 + 6 * minute_ms + late_trade_ms, true},
  };
  std::int64_t seconds = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache_.remove_symbol("BTCUSDT");
    clock_.set(c.now);
    const std::string before = rows(at_10, at_10 + hour_ms);
    state_.ingest(trade_at(at_10 + 5 * minute_ms + seconds++ * 1000, 11, 1, buy));
    const std::string after = rows(at_10 - 1, at_10 + hour_ms);
    EXPECT_EQ(after == before, c.kept);
  }
}

TEST_F(FootprintRowsTest, ABarTheRetentionTrimmedIsWrittenAgain) {
  // The five-minute bar from 10:00 holds the minutes 10:00 and 10:02; the retention then takes 10:00.
  state_.ingest(trade_at(at_10 + 2 * minute_ms, 12, 3, buy));
  const std::string whole = rows(at_10, at_10 + 5 * minute_ms, /*tf_min=*/5);
  EXPECT_NE(whole.find(R"("cells":[[10,0.0,1.0],[12,0.0,3.0]])"), std::string::npos) << whole;
  state_.prune(at_10 + minute_ms);
  const std::string trimmed = rows(at_10 - 1, at_10 + 5 * minute_ms, /*tf_min=*/5);
  EXPECT_NE(trimmed.find(R"("cells":[[12,0.0,3.0]])"), std::string::npos) << trimmed;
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
  auto answer = footprint_rows({"ETHUSDT", empty, mutex}, epoch_,
                               {.tf_min = 5, .from = 0, .to = at_10, .group = 1, .mask = types::all_mask}, cache_,
                               clock_);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text_of(*answer), R"({"bars":[],"buffer_start":0,"tick":0.5})");
  for (const auto& request : {FootprintRequest{.tf_min = 0, .to = 1, .group = 1},
                              FootprintRequest{.tf_min = -5, .to = 1, .group = 1},
                              FootprintRequest{.tf_min = std::numeric_limits<std::int64_t>::max(), .to = 1, .group = 1},
                              FootprintRequest{.tf_min = 1, .to = 1, .group = 0},
                              FootprintRequest{.tf_min = 1, .from = 2, .to = 1, .group = 1}}) {
    const auto refused = footprint_rows({"ETHUSDT", empty, mutex}, epoch_, request, cache_, clock_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "bad timeframe or row size");
  }
}

// Whatever ranges a chart asked for before, the answer is the one a call without kept bars writes: kept bars are
// copied only where they cover the range, the gaps between them are read from the minutes, a bar reaching past the
// range's end is cut at it, and bars the retention trimmed are written again.
// The reply as a plain fold of the same cells would write it: per bar, a sorted map of rows that adds each row's
// cells in the order the minutes hold them, finished by volume_profile_poc.
std::string folded_reply(const FlowState& state, const FootprintRequest& request, std::int64_t tf) {
  std::string out = R"({"bars":[)";
  bool any = false;
  const auto walked = flow::for_each_bar(state, tf, request.from, request.to,
                                         [&](std::int64_t start, MinuteMap::const_iterator first,
                                             MinuteMap::const_iterator last) {
    std::map<std::int64_t, std::pair<float, float>> rows;
    for_each_selected_cell(first, last, request.group, request.mask, [&](std::int64_t row, const CellVolume& cell) {
      rows[row].first += cell.sell;
      rows[row].second += cell.buy;
    });
    std::vector<types::FootprintCell> cells;
    for (const auto& [row, sides] : rows) {
      cells.push_back({.row = row, .bid = sides.first, .ask = sides.second});
    }
    out += any ? "," : "";
    any = true;
    volume_profile_poc(start, std::move(cells)).append_json(out);
  });
  EXPECT_TRUE(walked);
  out += R"(],"buffer_start":)";
  types::append_i64(out, state.buffer_start());
  out += R"(,"tick":)";
  types::append_f64(out, state.tick());
  out += '}';
  return out;
}

// Rows close together and rows spread far apart (a stray print thousands of ticks off), every row size and venue
// selection: the reply is the plain fold's, byte for byte, written fresh and copied from the kept bars.
TEST(FootprintRowsKept, RepliesAreThePlainFoldOfTheCells) {
  std::mt19937_64 random(9);
  FlowState state(0.5);
  std::int64_t id = 1;
  for (std::int64_t ts = at_10; ts < at_10 + 3 * hour_ms; ts += 1 + static_cast<std::int64_t>(random() % 4000)) {
    const bool stray = random() % 50 == 0;
    const double px = 100 + static_cast<double>(random() % 60) * 0.5 + (stray ? 3000 : 0);
    state.ingest(trade_at(ts, px, 0.001 * static_cast<double>(1 + random() % 900), static_cast<std::uint8_t>(random() & 1),
                          static_cast<types::VenueId>(random() % 8), (random() & 1) != 0, id++));
  }
  std::mutex mutex;
  SymbolEpoch epoch(/*watch=*/1);
  ResultCache cache;
  const types::ManualClock clock(at_10 + 4 * hour_ms);
  for (const std::int64_t tf_min : {1, 5, 60}) {
    for (const std::int64_t group : {1, 2, 7, 100}) {
      for (const std::uint32_t mask : {types::all_mask, types::perp_mask, std::uint32_t{0b101}}) {
        SCOPED_TRACE(testing::Message() << tf_min << "m group " << group << " mask " << mask);
        const FootprintRequest request{
            .tf_min = tf_min, .from = at_10 - hour_ms, .to = at_10 + 4 * hour_ms, .group = group, .mask = mask};
        const std::string want = folded_reply(state, request, tf_min * minute_ms);
        for (int call = 0; call < 2; ++call) {
          const auto answer = footprint_rows({"BTCUSDT", state, mutex}, epoch, request, cache, clock);
          ASSERT_TRUE(answer) << answer.error();
          ASSERT_EQ(answer->text.flatten(), want) << "call " << call;
        }
      }
    }
  }
}

TEST(FootprintRowsKept, AnyOrderOfRangesAnswersAsAFreshCall) {
  std::mt19937_64 random(5);
  FlowState state(0.5);
  std::mutex mutex;
  SymbolEpoch epoch(/*watch=*/1);
  ResultCache cache;
  types::ManualClock clock(at_10 + 6 * hour_ms);
  std::int64_t id = 1;
  const auto add_trades = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t ts = from; ts < to; ts += 7919) {
      state.ingest(trade_at(ts, 100 + static_cast<double>(random() % 40) * 0.5, 0.01 * static_cast<double>(1 + random() % 30),
                            static_cast<std::uint8_t>(random() & 1), static_cast<types::VenueId>(random() % 8),
                            (random() & 1) != 0, id++));
    }
  };
  add_trades(at_10, at_10 + 6 * hour_ms);
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const int action = static_cast<int>(random() % 20);
    if (action == 0 && state.first_ts() != nothing_held_ts) {
      state.prune(state.first_ts() + static_cast<std::int64_t>(random() % 600000));
    } else if (action == 1) {
      add_trades(at_10 + static_cast<std::int64_t>(random() % 3600000), at_10 + 2 * hour_ms);  // a backfill
      epoch.raise();
    } else if (action == 2) {
      // Live trades, too recent to move the epoch.
      clock.set(clock.now_ms() + static_cast<std::int64_t>(random() % 200000));
      add_trades(clock.now_ms() - late_trade_ms + 1, clock.now_ms());
    }
    const FootprintRequest request{
        .tf_min = std::array<std::int64_t, 4>{1, 1, 5, 60}[random() % 4],
        .from = at_10 - hour_ms + static_cast<std::int64_t>(random() % (8 * hour_ms)),
        .group = 1 + static_cast<std::int64_t>(random() % 2),
        .mask = random() % 3 == 0 ? types::perp_mask : types::all_mask,
    };
    FootprintRequest ranged = request;
    ranged.to = ranged.from + static_cast<std::int64_t>(random() % (5 * hour_ms));
    const auto kept = footprint_rows({"BTCUSDT", state, mutex}, epoch, ranged, cache, clock);
    ResultCache none;
    const auto fresh = footprint_rows({"BTCUSDT", state, mutex}, epoch, ranged, none, clock);
    ASSERT_TRUE(kept && fresh);
    ASSERT_EQ(kept->text.flatten(), fresh->text.flatten());
  }
  EXPECT_GT(cache.size(), 0U);
}

// The reply is stretches of the kept blocks and of the call's own text: concatenated they are the text a call
// without kept bars writes, a range served from one block is one stretch of it however many bars it spans, and the
// stretches stay readable after the cache dropped the blocks they point into.
TEST(FootprintRowsKept, SlicedRepliesReadAsTheFreshText) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> asked_before;  // hours after 10:00
    std::int64_t from_h;
    std::int64_t to_h;
    bool epoch_moved;        // after the calls before
    std::int64_t pruned_ms;  // after the calls before; 0: none
    std::size_t max_slices;
  };
  const Case cases[] = {
      {"cold", {}, 0, 3, false, 0, 1},
      {"every bar kept", {{0, 3}}, 0, 3, false, 0, 3},
      {"kept middle, fresh edges", {{1, 2}}, 0, 3, false, 0, 5},
      {"two kept stretches of two blocks", {{0, 1}, {2, 3}}, 0, 3, false, 0, 7},
      {"epoch moved", {{0, 3}}, 0, 3, true, 0, 1},
      {"front bar trimmed", {{0, 3}}, 0, 3, false, 90000, 5},
      {"range inside a kept span", {{0, 3}}, 1, 2, false, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(11);
    FlowState state(0.5);
    std::int64_t id = 1;
    for (std::int64_t ts = at_10; ts < at_10 + 3 * hour_ms; ts += 1 + static_cast<std::int64_t>(random() % 3000)) {
      state.ingest(trade_at(ts, 100 + static_cast<double>(random() % 40) * 0.5, 0.01 * static_cast<double>(1 + random() % 30),
                            static_cast<std::uint8_t>(random() & 1), static_cast<types::VenueId>(random() % 8),
                            (random() & 1) != 0, id++));
    }
    std::mutex mutex;
    SymbolEpoch epoch(/*watch=*/1);
    ResultCache cache;
    const types::ManualClock clock(at_10 + 4 * hour_ms);
    const auto call = [&](std::int64_t from_h, std::int64_t to_h, ResultCache& used) {
      const FootprintRequest request{.tf_min = 1, .from = at_10 + from_h * hour_ms, .to = at_10 + to_h * hour_ms,
                                     .group = 1, .mask = types::all_mask};
      auto answer = footprint_rows({"BTCUSDT", state, mutex}, epoch, request, used, clock);
      EXPECT_TRUE(answer) << answer.error();
      return answer ? std::move(*answer).take_text() : types::SharedText{};
    };
    for (const auto& [from_h, to_h] : c.asked_before) {
      (void)call(from_h, to_h, cache);
    }
    if (c.epoch_moved) {
      epoch.raise();
    }
    if (c.pruned_ms != 0) {
      state.prune(at_10 + c.pruned_ms);
    }
    const types::SharedText sliced = call(c.from_h, c.to_h, cache);
    ResultCache none;
    const std::string fresh = call(c.from_h, c.to_h, none).flatten();
    EXPECT_EQ(sliced.flatten(), fresh);
    EXPECT_EQ(sliced.size(), fresh.size());
    EXPECT_LE(sliced.slices().size(), c.max_slices);
    cache.remove_symbol("BTCUSDT");
    EXPECT_EQ(sliced.flatten(), fresh);
  }
}

}  // namespace
}  // namespace kestrune::aggregate
