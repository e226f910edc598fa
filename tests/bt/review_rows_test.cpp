/*
 * Saves sessions and trades to a test database, loads them back as review rows, and checks the
 * order, the derived fields and the JSON. Stored JSON that cannot be read costs a trade just the
 * fields taken from it, while a pass without a usable result is dropped and a column of the wrong
 * type fails the whole load. The tests change one ready-made row where a case needs it, save it,
 * and then look at the loaded result or its written text.
 */
#include "bt/review/review_records.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "db_fixture.hpp"
#include "review_fixture.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

using testing::review_trade_row;

class ReviewRowsTest : public db::testing::ReplayDb {
protected:
  ReviewRows load() { return db::testing::answered(load_review_rows(conn())); }
};

TEST_F(ReviewRowsTest, AnEmptyDatabaseGivesAnEmptyDocument) {
  const auto rows = load();
  const auto text = types::write_json(review_json(rows.trades, rows.passes, 5));
  const auto document = boost::json::parse(text).as_object();
  // Pins the length of the notes; their wording is then taken from the document itself, so the
  // comparison below checks the rest of the text and the key order.
  EXPECT_EQ(document.at("notes").as_string().size(), 211u);
  EXPECT_EQ(text, R"({"generated_ms":5,"notes":")" + std::string(document.at("notes").as_string()) +
                      R"(","passes":[],"trades":[]})");
}

TEST_F(ReviewRowsTest, TradesSortByPlanTimeThenIdAndDeriveTheirFields) {
  auto late = review_trade_row(3000000, 1);
  auto unplanned = review_trade_row(0, -1);
  // Without a plan time the session's start takes its place, here 2000000, which sorts before the
  // two trades at 3000000.
  unplanned.session.plan_cursor_ms.reset();
  unplanned.session.start_ms = 2000000;  // sorts by its start
  // Shares its plan time with late and is saved after it, so the id decides between them.
  auto same_time = review_trade_row(3000000, 0.5);
  // One millisecond short of a minute and a half, which reads as a hold of 1 minute.
  late.trade.closed_ms = 3000000 + 89999;
  late.trade.tp1_hit = true;
  // The entry has no price, so the last close of 100 is used. The stop at 90 gives a risk of 10,
  // the targets pay 1R and 3R, and half of each makes 2R. The third target has no pct: it counts
  // in n_tps but not in the weighted R.
  late.plan_json = R"({"note":"thesis","be_after_tp1":true,"entry1":{"price":null},"sl":90,)"
                   R"("tps":[{"price":110,"pct":50},{"price":130,"pct":50},{"price":1}]})";
  late.session.context_json = R"({"last_close":100,"data":{"rsi_14":71}})";
  // The second text starts like a stop move but does not end in "requested", so one move and one
  // manual close are counted.
  late.events_json = R"([{"text":"SL move to {p:5} requested"},{"text":"SL move to x"},{"text":"Manual close 50%"}])";
  unplanned.plan_json = "not json";
  unplanned.events_json = "[";
  unplanned.session.context_json = "{";
  unplanned.trade.closed_ms.reset();
  const auto late_id = testing::save(conn(), late);
  const auto unplanned_id = testing::save(conn(), unplanned);
  const auto same_id = testing::save(conn(), same_time);

  const auto rows = load();
  ASSERT_EQ(rows.trades.size(), 3u);
  EXPECT_EQ(rows.trades[0].id, unplanned_id);
  EXPECT_EQ(rows.trades[0].plan_ms, 2000000);
  EXPECT_EQ(rows.trades[1].id, late_id);
  EXPECT_EQ(rows.trades[2].id, same_id);

  const auto& derived = rows.trades[1];
  EXPECT_EQ(derived.hold_min, 1);
  EXPECT_EQ(derived.note, "thesis");
  EXPECT_TRUE(derived.be);
  EXPECT_TRUE(derived.entry_market);
  EXPECT_EQ(derived.n_tps, 3u);
  EXPECT_EQ(derived.planned_rr1, 1.0);
  EXPECT_EQ(derived.planned_rr_weighted, 2.0);
  EXPECT_EQ(derived.stop_pct, 10.0);
  EXPECT_EQ(derived.sl_moves, 1u);
  EXPECT_EQ(derived.manual_closes, 1u);
  EXPECT_EQ(derived.tp_hit, (std::array{true, false, false}));
  ASSERT_TRUE(session_market_data(derived));
  EXPECT_EQ(session_market_data(derived)->rsi_14, 71.0);

  const auto& unreadable = rows.trades[0];
  // An unreadable plan or event list becomes a JSON null, whereas an unreadable context becomes an
  // empty optional.
  EXPECT_EQ(unreadable.plan, nullptr);
  EXPECT_EQ(unreadable.events, nullptr);
  EXPECT_EQ(unreadable.context, std::nullopt);
  // A plan that gives no entry price counts as a market entry, and so does one that cannot be
  // read.
  EXPECT_TRUE(unreadable.entry_market);
  EXPECT_EQ(unreadable.hold_min, std::nullopt);
  EXPECT_FALSE(session_market_data(unreadable));

  // Keys are written in alphabetical order, which is why be comes first and tp_hit last.
  const auto text = types::write_json(derived.serialize());
  EXPECT_TRUE(text.starts_with(R"({"be":true,"blind":false,"close_reason":"TP1","context":{"data":{"rsi_14":71})"))
      << text;
  EXPECT_TRUE(text.ends_with(R"("tp_hit":[true,false,false]})")) << text;
  // Empty values are written as null rather than left out, so the keys stay in the document.
  EXPECT_NE(types::write_json(unreadable.serialize()).find(R"("context":null,)"), std::string::npos);
  EXPECT_NE(types::write_json(unreadable.serialize()).find(R"("mfe_r":null,)"), std::string::npos);
}

TEST_F(ReviewRowsTest, AContextWhoseDataDoesNotReadKeepsItsContextOnly) {
  auto row = review_trade_row(1000, 1);
  // Valid JSON, but with text where the RSI number belongs: the raw context survives and the
  // market data does not.
  row.session.context_json = R"({"data":{"rsi_14":"high"}})";
  testing::save(conn(), row);
  const auto rows = load();
  ASSERT_EQ(rows.trades.size(), 1u);
  EXPECT_TRUE(rows.trades[0].context);
  EXPECT_FALSE(session_market_data(rows.trades[0]));
}

// A pass is missed when either side closed with exactly "all targets hit"; the capital A in the
// second case is enough to lose the match. A missing result, or one without the members of both
// sides, drops the pass.
TEST_F(ReviewRowsTest, PassesWithoutAReadableResultAreLeftOut) {
  const struct {
    std::optional<std::string> stored;
    bool kept;
    bool missed;
  } cases[] = {
      {testing::pass_result(2, "all targets hit", -1, "stop loss"), true, true},
      {testing::pass_result(2, "All targets hit", -1, "stop loss"), true, false},
      {testing::pass_result(-1, "stop loss", 2, "all targets hit"), true, true},
      {std::nullopt, false, false},
      {std::string(R"({"best_r":1})"), false, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db::save_session(conn(), testing::pass_session(60000, std::nullopt), c.stored));
  }
  const auto rows = load();
  std::vector<bool> missed;
  for (const auto& pass : rows.passes) {
    missed.push_back(pass.missed);
    // These sessions have no plan time, so the start is reported.
    EXPECT_EQ(pass.plan_ms, 60000);
    // The better of the two sides, whether the 2 is on the long or the short one.
    EXPECT_EQ(pass.best_r, 2.0);
  }
  EXPECT_EQ(missed, (std::vector{true, false, true}));
  EXPECT_EQ(types::write_json(rows.passes[0].serialize()),
            R"({"best_r":2.0,"context":{"last_close":1.5},"decision_bars":7,"id":1,"long_r":2.0,"missed":true,)"
            R"("mode":"shitcoins","plan_ms":60000,"short_r":-1.0,"symbol":"ABCUSDT","tf":"15m"})");
}

TEST_F(ReviewRowsTest, ABadTradeRowFailsTheWholeRead) {
  testing::save(conn(), review_trade_row(1000, 1));
  // A readable pass is stored too, so the failures below show that no partial answer is given.
  ASSERT_TRUE(db::save_session(conn(), testing::pass_session(0, 0), testing::pass_result(1, "", 0, "")));
  // SQLite keeps text that is not a number as text even in a numeric column, so the update
  // succeeds and the fault appears on reading.
  db().exec("UPDATE trades SET net_r='x'");
  EXPECT_FALSE(load_review_rows(conn()));
  // net_r is made a number again, which leaves the blob in close_reason as the reason for this
  // failure.
  db().exec("UPDATE trades SET net_r=1, close_reason=x'ff'");
  EXPECT_FALSE(load_review_rows(conn()));
}

}  // namespace
}  // namespace kestrune::bt
