/*
 * Checks the random choice of a coin and a start time for a run. The pickers must leave enough
 * history after a coin's listing and stay below an upper limit, and required data narrows the
 * starts further. Since the results are random, the tests draw many times from a seeded generator
 * and check bounds instead of exact picks; the limits from required_data_start are compared
 * exactly.
 */
#include "bt/commands/start_picks.hpp"

#include <gtest/gtest.h>

#include "types/time_units.hpp"

namespace kestrune::bt::start_picks_test {

constexpr std::int64_t now_ms = 1'767'225'600'000;  // 2026-01-01 00:00 UTC
constexpr std::int64_t hist_ms = 50 * types::hour_ms;
// Starts must lie strictly before this time.
constexpr std::int64_t hi_ms = now_ms - 16 * types::day_ms;

TEST(PickMajorStart, FiveHundredStartsLeaveRoomBothSides) {
  // A start needs 50 hours of history after listing. ETHUSDT keeps a window of 46 hours, from 17
  // days 22 hours to 16 days before now. NEWUSDT's earliest start equals the excluded upper limit,
  // so its window is empty.
  const std::vector<Perp> perps{{.symbol = "BTCUSDT", .onboard_ms = now_ms - 400 * types::day_ms},
                                {.symbol = "NEWUSDT", .onboard_ms = hi_ms - hist_ms},  // no room: never picked
                                {.symbol = "ETHUSDT", .onboard_ms = now_ms - 20 * types::day_ms}};
  std::mt19937_64 random(3);
  for (int draw = 0; draw < 500; ++draw) {
    const auto pick = pick_major_start(perps, hist_ms, hi_ms, random);
    ASSERT_TRUE(pick);
    EXPECT_NE(pick->perp.symbol, "NEWUSDT");
    EXPECT_GE(pick->start_ms, pick->perp.onboard_ms + hist_ms);
    EXPECT_LT(pick->start_ms, hi_ms);
    EXPECT_EQ(pick->start_ms % types::minute_ms, 0);
  }
  // With NEWUSDT as the sole candidate there is nothing to pick, and the result is empty.
  EXPECT_FALSE(pick_major_start(std::span(perps).subspan(1, 1), hist_ms, hi_ms, random));
}

struct RequiredCase {
  std::string_view name;
  std::vector<std::string> required;
  RequiredStart want;
};

TEST(RequiredDataStart, Table) {
  // When several groups set a limit, the latest start wins, because all the data must be there at
  // once.
  const RequiredCase cases[] = {
      {"none", {}, {false, 0}},
      // Names without a reach limit nothing.
      {"unknown", {"depth"}, {false, 0}},
      {"oi", {"oi"}, {true, now_ms - exchange_stats_reach_ms}},
      {"mcap", {"mcap"}, {true, now_ms - market_cap_reach_ms}},
      {"both_take_the_later", {"mcap", "ls"}, {true, now_ms - exchange_stats_reach_ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = required_data_start(c.required, now_ms);
    EXPECT_EQ(got.limited, c.want.limited);
    EXPECT_EQ(got.earliest, c.want.earliest);
  }
}

TEST(PickWeightedStart, RequiredDataKeepsToServedOrRecordedTimes) {
  const auto listed = now_ms - 300 * types::day_ms;
  // Only the Binance coin can meet the oi requirement below; the Bitunix one also has no recorded
  // ranges to stand in.
  const std::vector<Coin> coins{{.ticker = "ZKJ", .symbol = "ZKJUSDT", .source = "bitunix", .onboard_ms = listed},
                                {.ticker = "PEPE", .symbol = "1000PEPEUSDT", .source = "binance", .onboard_ms = listed}};
  const std::vector<std::string> oi{"oi"};
  const auto earliest = now_ms - exchange_stats_reach_ms;
  // One recorded stretch well before the exchanges' reach, one that runs into it.
  const SnapshotRanges ranges{{"1000PEPEUSDT",
                               {{now_ms - 100 * types::day_ms, now_ms - 90 * types::day_ms},
                                {earliest - types::day_ms, earliest + types::day_ms}}}};
  // Here a start may be served, within the exchanges' reach, or recorded, inside a stored range
  // before it.
  const WeightedInputs inputs{.coins = coins, .required = oi, .hist_ms = hist_ms, .now_ms = now_ms, .hi_ms = hi_ms,
                              .ranges = &ranges};
  std::mt19937_64 random(5);
  int recorded = 0;
  for (int draw = 0; draw < 500; ++draw) {
    const auto pick = pick_weighted_start(inputs, random);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->coin.source, "binance");
    if (pick->kind == WindowKind::served) {
      EXPECT_GE(pick->start_ms, earliest - types::minute_ms);
      EXPECT_LT(pick->start_ms, hi_ms);
    } else {
      ++recorded;
      // The second stretch runs a day past the limit, but starts from there on count as served.
      // This check also gives in_second its upper bound.
      EXPECT_LT(pick->start_ms, earliest);
      const bool in_first = pick->start_ms >= now_ms - 100 * types::day_ms && pick->start_ms < now_ms - 90 * types::day_ms;
      const bool in_second = pick->start_ms >= earliest - types::day_ms;
      EXPECT_TRUE(in_first || in_second) << pick->start_ms;
    }
  }
  // Makes sure the checks for recorded starts ran at all.
  EXPECT_GT(recorded, 0);
  // Without requirements the Bitunix-only coin takes part too.
  const WeightedInputs open{.coins = coins, .hist_ms = hist_ms, .now_ms = now_ms, .hi_ms = hi_ms};
  bool bitunix = false;
  for (int draw = 0; draw < 200 && !bitunix; ++draw) {
    bitunix = pick_weighted_start(open, random)->coin.source == "bitunix";
  }
  EXPECT_TRUE(bitunix);
  // No window at all.
  const WeightedInputs late{.coins = coins, .hist_ms = 400 * types::day_ms, .now_ms = now_ms, .hi_ms = hi_ms};
  EXPECT_FALSE(pick_weighted_start(late, random));
}

}  // namespace kestrune::bt::start_picks_test
