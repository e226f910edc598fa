/*
 * Checks that the journal writes a session and its trade together and reads trades and passed
 * sessions back from the database. Helpers build full records, the tests save them through
 * save_trade or save_session, and the loaders' lists are compared with what went in. Several tests
 * then change rows by raw SQL to reach states the save functions would not produce. Trades are
 * loaded strictly, where one bad column fails the list, while passes with an unreadable result are
 * left out.
 */
#include "bt/journal/journal.hpp"

#include <sqlite3.h>

#include "bt/sim/no_trade_records.hpp"
#include "db_fixture.hpp"

namespace kestrune::bt::db::testing {
namespace {

class Journal : public ReplayDb {};

// Sessions built here differ only in created_ms. The context holds a small JSON text so that a
// test can check it is stored unchanged.
JournalSession trade_session(std::int64_t created_ms) {
  return {.created_ms = created_ms, .mode = "majors", .symbol = "BTCUSDT", .source = "binance", .start_ms = 1000,
          .plan_cursor_ms = 61000, .plan_tf = "1h", .blind = true, .price_scale = 2.5, .time_offset_s = -86400,
          .decision = "trade", .decision_bars = 3, .context_json = R"({"closed_ms":null})"};
}

// Every optional is filled, so a value lost on the way to the database or back shows up in the
// comparison. The ids stay unset because the database assigns them.
JournalTrade full_trade(std::int64_t created_ms) {
  return {.created_ms = created_ms, .mode = "majors", .symbol = "BTCUSDT", .side = "long", .tf = "1h",
          .tag = "breakout", .entry1_filled = true, .entry2_planned = true, .entry2_filled = false,
          .tp1_planned = true, .tp1_hit = true, .tp2_planned = true, .tp2_hit = false, .tp3_planned = false,
          .tp3_hit = false, .net_r = 0.75, .net_usd = 7.5, .pct_account = 0.75, .gross_usd = 8, .fees_usd = 0.4,
          .funding_usd = -0.1, .mfe_r = 2.1, .mae_r = 0.1, .close_reason = "stop loss", .closed_ms = 90000,
          .stopped = true, .sl_then_tp1 = false, .r_without_entry2 = 0.5, .decision_bars = 3};
}

// What save_trade leaves the caller to compare: the ids the database gave.
JournalTrade as_stored(JournalTrade trade, std::int64_t id, std::int64_t session_id) {
  // The trade is taken by value, so the caller's record keeps its unset ids.
  trade.id = id;
  trade.session_id = session_id;
  return trade;
}

// `stored_missed` is written whatever the outcomes say. That lets a test store a flag that
// contradicts them and see which of the two the loader follows.
std::string pass_json(std::string long_outcome, std::string short_outcome, bool stored_missed) {
  sim::NoTradeResult result;
  result.atr = 10;
  result.long_trade = {.side = sim::Side::long_side, .r = 2, .outcome = std::move(long_outcome)};
  result.short_trade = {.side = sim::Side::short_side, .r = -1, .outcome = std::move(short_outcome)};
  result.best_r = 2;
  result.missed = stored_missed;
  return result.to_json();
}

TEST_F(Journal, AnEmptyJournalGivesTwoEmptyLists) {
  EXPECT_TRUE(answered(load_journal_trades(conn())).empty());
  EXPECT_TRUE(answered(load_no_trade_results(conn())).empty());
}

TEST_F(Journal, TradesReadBackAsWrittenOldestFirstThenById) {
  auto bare = full_trade(500);
  // Clears the optionals that full_trade fills, to show that missing values come back as missing
  // and not as 0.
  bare.mfe_r = bare.mae_r = bare.r_without_entry2 = std::nullopt;
  bare.closed_ms = std::nullopt;
  // The newest trade is saved first and so gets the lowest id, which tells ordering by time apart
  // from ordering by id. The two trades at 500 share a time, and their ids decide.
  const auto later = answered(save_trade(conn(), trade_session(900), full_trade(900), "{}", "[]"));
  const auto first = answered(save_trade(conn(), trade_session(500), full_trade(500), R"({"note":"n"})", "[]"));
  const auto second = answered(save_trade(conn(), trade_session(500), bare, "{}", "[]"));
  const auto loaded = answered(load_journal_trades(conn()));
  ASSERT_EQ(loaded.size(), 3u);
  const auto session_of = [&](std::int64_t trade_id) {
    // Reads the session id straight from the table, so the expected value does not come from the
    // loader under test.
    return count("SELECT session_id FROM trades WHERE id=" + std::to_string(trade_id));
  };
  EXPECT_EQ(loaded[0], as_stored(full_trade(500), first, session_of(first)));
  EXPECT_EQ(loaded[1], as_stored(bare, second, session_of(second)));
  EXPECT_EQ(loaded[2], as_stored(full_trade(900), later, session_of(later)));
  // The note column is empty in all three rows, even though one save was given a JSON text with a
  // note.
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades WHERE note=''"), 3);
  // Covers session columns that the loaded trades do not carry; all three sessions must match.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE decision='trade' AND no_trade_json IS NULL AND blind=1 "
                  "AND price_scale=2.5 AND time_offset_s=-86400 AND context_json='{\"closed_ms\":null}'"),
            3);
}

TEST_F(Journal, AStoredWholeNumberReadsAsTheSameFloat) {
  answered(save_trade(conn(), trade_session(1), full_trade(1), "{}", "[]"));
  // Writes the floats as integer literals; the loader must return 2.0 and 3.0 and not refuse them
  // as the wrong type.
  db().exec("UPDATE trades SET net_r=2, mfe_r=3");
  const auto loaded = answered(load_journal_trades(conn()));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].net_r, 2.0);
  EXPECT_EQ(loaded[0].mfe_r, 3.0);
}

// Only the newer of two trades is damaged, yet the load must fail as a whole and name the column
// at fault.
TEST_F(Journal, AnUnreadableColumnFailsTheWholeList) {
  struct Case {
    const char* name;
    const char* update;
    const char* column;
  };
  // SQLite column types are affinities: text that is no number, a fraction in an integer column
  // and a blob are all kept as they are. The loader therefore has to check the type of each value
  // itself.
  const Case cases[] = {
      {"text in a float", "UPDATE trades SET net_r='x' WHERE id=(SELECT MAX(id) FROM trades)", "net_r"},
      {"float in a flag", "UPDATE trades SET stopped=0.5 WHERE id=(SELECT MAX(id) FROM trades)", "stopped"},
      {"text in an optional time", "UPDATE trades SET closed_ms='soon' WHERE id=(SELECT MAX(id) FROM trades)", "closed_ms"},
      {"blob in a text", "UPDATE trades SET close_reason=x'00ff' WHERE id=(SELECT MAX(id) FROM trades)", "close_reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM trades; DELETE FROM sessions");
    answered(save_trade(conn(), trade_session(1), full_trade(1), "{}", "[]"));
    answered(save_trade(conn(), trade_session(2), full_trade(2), "{}", "[]"));
    db().exec(c.update);
    const auto loaded = load_journal_trades(conn());
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find(c.column), std::string::npos) << loaded.error();
  }
}

TEST_F(Journal, AFailedWriteLeavesNeitherRow) {
  struct Case {
    const char* table;
  };
  // A trade row holds its session's id, so a fault on trades can strike after the session was
  // inserted, and that row must be rolled back too. A fault on sessions must leave no trade
  // without a session.
  for (const auto& c : {Case{"trades"}, Case{"sessions"}}) {
    SCOPED_TRACE(c.table);
    fail_inserts_into(c.table);
    const auto saved = save_trade(conn(), trade_session(1), full_trade(1), "{}", "[]");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "injected fault");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trades"), 0);
    EXPECT_NE(sqlite3_get_autocommit(db().getHandle()), 0);  // no transaction left open
    // With the trigger gone the same save must work on the same connection, which shows that the
    // failed write left nothing behind to block it.
    db().exec(std::string("DROP TRIGGER fault_") + c.table);
    EXPECT_TRUE(save_trade(conn(), trade_session(1), full_trade(1), "{}", "[]"));
    db().exec("DELETE FROM trades; DELETE FROM sessions");
  }
}

// A pass counts as missed when either side reached "all targets hit". The stored flag is ignored
// both ways: false with such an outcome loads as true, and true without one loads as false.
TEST_F(Journal, PassesKeepOnlyReadableResultsAndJudgeMissedByTheirOutcomes) {
  auto pass = trade_session(1);
  pass.decision = "no_trade";
  struct Case {
    const char* name;
    std::optional<std::string> json;
    // Empty when the loader must leave the session out.
    std::optional<NoTradeItem> item;
  };
  const Case cases[] = {
      {"no result", std::nullopt, std::nullopt},
      {"not a result", R"({"atr":1})", std::nullopt},
      {"long hit every target", pass_json("all targets hit", "stop loss", false),
       NoTradeItem{.mode = "majors", .best_r = 2, .missed = true}},
      {"short hit every target", pass_json("horizon reached", "all targets hit", false),
       NoTradeItem{.mode = "majors", .best_r = 2, .missed = true}},
      {"stored flag alone", pass_json("stop loss", "horizon reached", true),
       NoTradeItem{.mode = "majors", .best_r = 2, .missed = false}},
  };
  std::vector<NoTradeItem> want;
  for (const auto& c : cases) {
    // Every case is saved successfully, the unreadable result too; the filtering happens on
    // loading. `want` grows in the same order, which the loaded list must keep.
    answered(save_session(conn(), pass, c.json));
    if (c.item) {
      want.push_back(*c.item);
    }
  }
  // Its result would count as missed, but the decision is "trade", so it must not appear in the
  // list.
  answered(save_session(conn(), trade_session(1), pass_json("all targets hit", "", false)));  // not a pass
  EXPECT_EQ(answered(load_no_trade_results(conn())), want);
  // Only the case without a result is NULL. The unreadable one still has its text in the table, so
  // loading skips it without erasing it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE no_trade_json IS NULL"), 1);
}

}  // namespace
}  // namespace kestrune::bt::db::testing
