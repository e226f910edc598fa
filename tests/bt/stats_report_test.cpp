/*
 * Builds reports from a fixed set of three journal trades and two passes and checks them at two
 * levels: directly through stats_report, and through bt_get_stats reading a temporary database.
 * The direct tests cover which filters narrow the trades and which the passes, and the key order
 * of the two JSON forms. The database test saves the same trades first, reads them back as a
 * report, and then spoils a row to see the read fail.
 */
#include "bt/review/stats_report.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "bt/state/app_state.hpp"
#include "support/temp_dir.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

// net_r sums to 2 over all three trades and to 1 over the two shorts; the latter is the total_r
// the database test expects.
std::vector<db::JournalTrade> journal() {
  return {{.mode = "majors", .side = "long", .tf = "1h", .tag = "", .net_r = 1},
          {.mode = "shitcoins", .side = "short", .tf = "15m", .tag = "breakout", .net_r = -1},
          {.mode = "majors", .side = "short", .tf = "1h", .tag = "fade", .net_r = 2}};
}

std::vector<db::NoTradeItem> passes() { return {{.mode = "majors", .best_r = 2, .missed = true}, {.mode = "shitcoins"}}; }

TEST(StatsReport, FiltersKeepExactMatchesAndIgnoreEmptyOnes) {
  // An empty text filters nothing, and case matters. "(no tag)" is the label grouping gives to an
  // empty tag, not a tag value, so as a filter it finds no trade.
  const struct {
    StatsFilters filters;
    std::uint64_t trades;
    std::uint64_t passes;
  } cases[] = {
      {{}, 3, 2},
      {{.mode = "majors"}, 2, 1},
      {{.mode = "Majors"}, 0, 0},
      {{.mode = ""}, 3, 2},
      {{.side = "short"}, 2, 2},  // side, tf and tag do not apply to passes
      {{.mode = "majors", .side = "short"}, 1, 1},
      {{.tf = "15m"}, 1, 2},
      {{.tag = ""}, 3, 2},
      {{.tag = "fade"}, 1, 2},
      {{.tag = "(no tag)"}, 0, 2},
  };
  for (const auto& c : cases) {
    const auto report = stats_report(journal(), passes(), c.filters);
    EXPECT_EQ(report.stats.count, c.trades) << report.to_json();
    EXPECT_EQ(report.no_trade.count, c.passes) << report.to_json();
    // The options do not narrow with the filters: the "Majors" case counts no trades and still
    // lists both modes. They come sorted, without duplicates and without the empty tag.
    EXPECT_EQ(report.options, (StatsOptions{.modes = {"majors", "shitcoins"}, .sides = {"long", "short"},
                                             .tfs = {"15m", "1h"}, .tags = {"breakout", "fade"}}));
  }
}

TEST(StatsReport, TextListsStatsFirstAndTheValueSortsItsKeys) {
  const auto report = stats_report({}, {}, {.group_by = "tag"});
  const auto text = report.to_json();
  EXPECT_TRUE(text.starts_with(R"({"stats":{"count":0,)")) << text;
  EXPECT_TRUE(text.ends_with(R"(,"groups":[],"no_trade":{"count":0,"missed":0,"missed_rate":null,"avg_best_r":null},)"
                             R"("options":{"modes":[],"sides":[],"tfs":[],"tags":[]}})"))
      << text;
  const auto value = types::write_json(stats_report_to_value(report));
  EXPECT_TRUE(value.starts_with(R"({"groups":[],"no_trade":{"avg_best_r":null,"count":0,)")) << value;
  EXPECT_EQ(types::write_json(stats_options_to_value(report.options)), R"({"modes":[],"sides":[],"tags":[],"tfs":[]})");
}

TEST(StatsReport, TheBodyReadsTheJournal) {
  kestrune::testing::TempDir dir;
  auto state = AppState::create({.data_dir = dir.path() / "data", .env_bt_db = (dir.path() / "replay.sqlite").string()});
  ASSERT_TRUE(state) << state.error();
  // An empty journal is a report without groups, not an error.
  const auto empty = bt_get_stats(**state, {.group_by = "mode"});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->groups.empty());
  EXPECT_EQ(empty->options, StatsOptions{});

  const db::JournalSession session{.mode = "majors", .symbol = "BTCUSDT", .source = "binance", .plan_tf = "1h",
                                   .decision = "trade"};
  for (const auto& trade : journal()) {
    ASSERT_TRUE((*state)->db->step([&](db::Connection& conn) { return db::save_trade(conn, session, trade, "{}", "[]"); }));
  }
  const auto report = bt_get_stats(**state, {.side = "short", .group_by = "tag"});
  ASSERT_TRUE(report) << report.error();
  // The long with the empty tag is filtered out before grouping, so no "(no tag)" row precedes
  // these two.
  ASSERT_EQ(report->groups.size(), 2u);
  EXPECT_EQ(report->groups[0].key, "breakout");
  EXPECT_EQ(report->stats.total_r, 1.0);

  (*state)->db->step([](db::Connection& conn) { conn.db().exec("UPDATE trades SET net_r='x' WHERE id=1"); });
  // Once net_r in row 1 holds text, the whole report fails rather than leaving that trade out.
  EXPECT_FALSE(bt_get_stats(**state, {}));
}

}  // namespace
}  // namespace kestrune::bt
