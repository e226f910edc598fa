/*
 * Checks the arithmetic behind the trade review: totals and averages in R, the histogram, the hit
 * rates of targets, stops and second entries, grouping, and the summary of passed setups. Each
 * test builds its records in memory and compares whole results, either as structs or as the exact
 * JSON text they write. Ratios over nothing are expected as null, while counts and sums are
 * expected as 0.
 */
#include "bt/review/trade_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

db::JournalTrade with_r(double r) { return {.net_r = r}; }

// Works for each record type here that has a write method taking a JsonText, so one helper serves
// the stats, group and pass summaries.
std::string text_of(const auto& record) {
  types::JsonText out;
  record.write(out);
  return out.take();
}

TEST(TradeStats, OneWinOneFlatOneLoss) {
  const std::vector trades{with_r(1), with_r(0), with_r(-1)};
  // A flat trade counts as a loss, which is why the average loss is (0 - 1) / 2 = -0.5. Equity is
  // the running sum, one entry per trade in the order given.
  const auto stats = trade_stats(trades);
  EXPECT_EQ(stats.count, 3u);
  EXPECT_EQ(stats.wins, 1u);
  EXPECT_EQ(stats.losses, 2u);
  EXPECT_EQ(stats.win_rate, 1.0 / 3);
  EXPECT_EQ(stats.avg_win_r, 1.0);
  EXPECT_EQ(stats.avg_loss_r, -0.5);
  EXPECT_EQ(stats.expectancy_r, 0.0);
  EXPECT_EQ(stats.equity, (std::vector<double>{1, 1, 0}));
}

TEST(TradeStats, HistogramBins) {
  // Sixteen bins, each half an R wide, run from -3 to 5 and include their lower edge: (-2.5 + 3) /
  // 0.5 is 1, while -2.51 falls just short and lands in 0. Values outside go to the end bins and
  // NaN to bin 0. A double like 1e300 does not fit an integer, and converting it before clamping
  // would be undefined behaviour.
  const struct {
    double r;
    std::size_t bin;
  } cases[] = {{-2.5, 1}, {-2.51, 0}, {4.99, 15}, {12, 15}, {5, 15}, {4.5, 15}, {4.49, 14}, {-7, 0},
               {-3, 0},   {0, 6},     {nan, 0},   {1e300, 15}, {-1e300, 0}, {std::numeric_limits<double>::infinity(), 15}};
  for (const auto& c : cases) {
    EXPECT_EQ(hist_bin(c.r), c.bin) << c.r;
  }
  const auto stats = trade_stats(std::vector{with_r(nan), with_r(-7), with_r(12)});
  // NaN and -7 share the first bin. The edges stay at their nominal values even when a bin holds
  // an outlier such as 12.
  EXPECT_EQ(stats.hist[0].count, 2u);
  EXPECT_EQ(stats.hist[15].count, 1u);
  EXPECT_EQ(stats.hist[1].lo, -2.5);
  EXPECT_EQ(stats.hist[15].hi, 5.0);
  EXPECT_EQ(stats.wins + stats.losses, 2u);  // a NaN is neither
}

TEST(TradeStats, NoTradesGiveNullsAndSixteenEmptyBins) {
  const auto stats = trade_stats({});
  EXPECT_EQ(text_of(stats),
            R"({"count":0,"wins":0,"losses":0,"win_rate":null,"avg_win_r":null,"avg_loss_r":null,)"
            R"("expectancy_r":null,"total_r":0.0,"hist":[{"lo":-3.0,"hi":-2.5,"count":0},{"lo":-2.5,"hi":-2.0,"count":0},)"
            R"({"lo":-2.0,"hi":-1.5,"count":0},{"lo":-1.5,"hi":-1.0,"count":0},{"lo":-1.0,"hi":-0.5,"count":0},)"
            R"({"lo":-0.5,"hi":0.0,"count":0},{"lo":0.0,"hi":0.5,"count":0},{"lo":0.5,"hi":1.0,"count":0},)"
            R"({"lo":1.0,"hi":1.5,"count":0},{"lo":1.5,"hi":2.0,"count":0},{"lo":2.0,"hi":2.5,"count":0},)"
            R"({"lo":2.5,"hi":3.0,"count":0},{"lo":3.0,"hi":3.5,"count":0},{"lo":3.5,"hi":4.0,"count":0},)"
            R"({"lo":4.0,"hi":4.5,"count":0},{"lo":4.5,"hi":5.0,"count":0}],"equity":[],)"
            R"("tp1":{"planned":0,"hit":0,"rate":null},"tp2":{"planned":0,"hit":0,"rate":null},)"
            R"("tp3":{"planned":0,"hit":0,"rate":null},"entry2":{"planned":0,"filled":0,"fill_rate":null,)"
            R"("exp_filled":null,"exp_not_filled":null,"exp_actual":null,"exp_without":null},)"
            R"("sl":{"stopped":0,"then_tp1":0,"rate":null},"avg_decision_bars":null})");
}

TEST(TradeStats, TargetsStopsAndSecondEntries) {
  std::vector<db::JournalTrade> trades(4);
  // tp2_hit is set without tp2_planned, so it must not show up in the tp2 counts.
  trades[0] = {.tp1_planned = true, .tp1_hit = true, .tp2_hit = true, .net_r = 2, .stopped = true,
               .sl_then_tp1 = true, .decision_bars = 3};
  trades[1] = {.entry2_planned = true, .entry2_filled = false, .tp1_planned = true, .net_r = -1,
               .stopped = true, .r_without_entry2 = -0.5, .decision_bars = 4};
  trades[2] = {.entry2_planned = true, .entry2_filled = true, .net_r = 3, .decision_bars = 5};
  // sl_then_tp1 counts only for a stopped trade, so this one leaves the stop rate at 1 of 2.
  trades[3] = {.tp3_planned = true, .tp3_hit = true, .net_r = 1, .stopped = false, .sl_then_tp1 = true};
  const auto stats = trade_stats(trades);
  EXPECT_EQ(stats.tp1, (TargetStat{.planned = 2, .hit = 1, .rate = 0.5}));
  EXPECT_EQ(stats.tp2, (TargetStat{.planned = 0, .hit = 0, .rate = std::nullopt}));  // hit without a plan
  EXPECT_EQ(stats.tp3, (TargetStat{.planned = 1, .hit = 1, .rate = 1.0}));
  EXPECT_EQ(stats.sl, (StopStat{.stopped = 2, .then_tp1 = 1, .rate = 0.5}));
  // Only trades that planned a second entry count: one filled with 3, one not filled with -1.
  // exp_actual and exp_without compare the same trades, those with an r_without_entry2; here that
  // is the second alone, -1 against -0.5.
  EXPECT_EQ(stats.entry2, (Entry2Stat{.planned = 2, .filled = 1, .fill_rate = 0.5, .exp_filled = 3.0,
                                      .exp_not_filled = -1.0, .exp_actual = -1.0, .exp_without = -0.5}));
  // The fourth trade sets no decision_bars and counts as 0: (3 + 4 + 5 + 0) / 4 = 3.
  EXPECT_EQ(stats.avg_decision_bars, 3.0);
}

TEST(TradeStats, GroupKeys) {
  std::vector<db::JournalTrade> trades{{.mode = "majors", .side = "long", .tf = "1h", .tag = "", .net_r = 1},
                                       {.mode = "shitcoins", .side = "short", .tf = "15m", .tag = "breakout", .net_r = -1},
                                       {.mode = "majors", .side = "long", .tf = "1h", .tag = "Breakout", .net_r = 2}};
  // Keys are sorted by character code, so "(" comes before "B" and "B" before "b", and tags
  // differing in case stay apart. A grouping name that is not known, including "Mode", puts all
  // trades in one group.
  const struct {
    std::string_view by;
    std::vector<std::string> keys;
  } cases[] = {{"tag", {"(no tag)", "Breakout", "breakout"}},
               {"mode", {"majors", "shitcoins"}},
               {"side", {"long", "short"}},
               {"tf", {"15m", "1h"}},
               {"Mode", {"all"}},
               {"", {"all"}}};
  for (const auto& c : cases) {
    std::vector<std::string> keys;
    for (const auto& row : group_trade_stats(trades, c.by)) {
      keys.push_back(row.key);
    }
    EXPECT_EQ(keys, c.keys) << c.by;
  }
  const auto majors = group_trade_stats(trades, "mode").front();
  EXPECT_EQ(majors, (GroupStat{.key = "majors", .count = 2, .win_rate = 1.0, .expectancy_r = 1.5, .total_r = 3}));
  EXPECT_EQ(text_of(majors), R"({"key":"majors","count":2,"win_rate":1.0,"expectancy_r":1.5,"total_r":3.0})");
  // Without trades there are no rows, not a row of zeros.
  EXPECT_TRUE(group_trade_stats({}, "tag").empty());
}

TEST(TradeStats, PassSummary) {
  EXPECT_EQ(text_of(no_trade_summary({})), R"({"count":0,"missed":0,"missed_rate":null,"avg_best_r":null})");
  const std::vector<db::NoTradeItem> passes{{.best_r = 2, .missed = true}, {.best_r = -1}, {.best_r = 0.5}, {.best_r = 0.5}};
  // The average runs over all four passes, missed or not: (2 - 1 + 0.5 + 0.5) / 4 = 0.5.
  EXPECT_EQ(no_trade_summary(passes), (MissedStat{.count = 4, .missed = 1, .missed_rate = 0.25, .avg_best_r = 0.5}));
}

}  // namespace
}  // namespace kestrune::bt
