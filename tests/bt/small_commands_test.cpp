/*
 * Runs the trainer's small commands against a SessionRig, which supplies an application state with
 * its replay database. Some checks call a command and read its effect back through another
 * command; others go straight to the database, either to see the stored text or to plant rows that
 * the commands under test don't write. The offline switch is read through a function without
 * arguments, so it is shared by the whole process and not tied to one rig. The panel test gives
 * each case a rig of its own, so rows and sessions from one case can't reach the next.
 */
#include "bt/commands/small_commands.hpp"

#include <SQLiteCpp/Database.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "bt/db/series.hpp"
#include "bt/offline.hpp"
#include "bt/session_rig.hpp"

namespace kestrune::bt::small_commands_test {

using testing::on_day;

TEST(TrainerSettings, StoreAndRead) {
  testing::SessionRig rig;
  auto& state = *rig.state;
  // A key that was never stored reads as null and is not an error.
  EXPECT_EQ(bt_get_setting(state, "never").value(), nullptr);
  ASSERT_TRUE(bt_set_setting(state, "k", boost::json::parse(R"({"b": [1, 2], "a": "x"})")));
  // The same key again replaces the value: the query below finds a single row with "y". Its text
  // is compact with sorted keys, although "b" was given first.
  ASSERT_TRUE(bt_set_setting(state, "k", boost::json::parse(R"({"b": [1, 2], "a": "y"})")));
  const auto rows = state.db->step([](db::Connection& conn) {
    SQLite::Statement query(conn.db(), "SELECT COUNT(*), MAX(value) FROM settings WHERE key='k'");
    query.executeStep();
    return std::pair(query.getColumn(0).getInt(), query.getColumn(1).getString());
  });
  EXPECT_EQ(rows.first, 1);
  EXPECT_EQ(rows.second, R"({"a":"y","b":[1,2]})");
  // A stored null reads the same as a key that doesn't exist.
  ASSERT_TRUE(bt_set_setting(state, "k", nullptr));
  EXPECT_EQ(bt_get_setting(state, "k").value(), nullptr);
  // Goes around the command to plant text that isn't JSON; reading it must report an error, not
  // null.
  state.db->step([](db::Connection& conn) { conn.db().exec("INSERT INTO settings(key,value) VALUES ('bad','{')"); });
  EXPECT_FALSE(bt_get_setting(state, "bad"));
}

// A second AppState opened on the rig's directory plays the restart. It must leave the switch off,
// the last value set; a test that left it on would affect later ones in the same process.
TEST(TrainerSettings, OfflineAtOnceAndAtTheNextStart) {
  testing::SessionRig rig;
  ASSERT_TRUE(bt_set_offline(*rig.state, true));
  EXPECT_TRUE(offline());
  ASSERT_TRUE(bt_set_offline(*rig.state, false));
  EXPECT_FALSE(offline());
  const auto next = AppState::create({.data_dir = rig.dir / "data", .env_bt_db = (rig.dir / "replay.sqlite").string()});
  ASSERT_TRUE(next) << next.error();
  EXPECT_FALSE(offline());
}

TEST(TrainerCancels, WithNothingRunningTheyDoNothing) {
  testing::SessionRig rig;
  EXPECT_EQ(bt_cancel_load(*rig.state), nullptr);
  EXPECT_EQ(bt_pack_cancel(*rig.state), nullptr);
  // The test shares ownership of the flag, so it can still read it whatever the command does with
  // the state's own pointer.
  const auto flag = std::make_shared<std::atomic<bool>>(false);
  rig.state->pack_cancel = flag;
  bt_pack_cancel(*rig.state);
  EXPECT_TRUE(flag->load());
}

struct SeriesCase {
  std::string_view name;
  std::string mode;
  std::int64_t time_offset_s;
  bool has_series;
};

using Pairs = std::vector<std::pair<std::int64_t, double>>;

// Each series ends at the session's cursor, so the panel can't show the trader anything from
// later. Times come out in seconds, moved by the session's offset.
TEST(PanelSeries, FundingAndOpenInterestBeforeTheCursor) {
  const auto cursor = on_day(16);
  const SeriesCase cases[] = {
      {"majors_have_none", "majors", 0, false},
      {"small_cap", "shitcoins", 0, true},
      {"blind_shifted", "shitcoins", 86'400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SessionRig rig;
    rig.state->db->step([&](db::Connection& conn) {
      // The third settlement is one millisecond past the cursor and its rate of 0.5 would stand
      // out at once if it slipped in.
      const db::FundingSettlement funding[] = {{on_day(4), 0.0001}, {cursor, -0.00025}, {cursor + 1, 0.5}};
      ASSERT_TRUE(db::store_funding_history(conn, "BTCUSDT", funding));
      // The first row's hour ends exactly at the cursor. The second starts a millisecond later, so
      // its hour is still open.
      const db::FuturesDataRow oi[] = {{.ts = cursor - types::hour_ms, .v1 = 5e5, .v2 = 1},
                                       {.ts = cursor - types::hour_ms + 1, .v1 = 7e5}};
      ASSERT_TRUE(db::store_futures_data(conn, "BTCUSDT", "oi_1h", oi));
    });
    const auto id = rig.add_session(cursor, {.mode = c.mode, .time_offset_s = c.time_offset_s});
    const auto series = bt_get_panel_series(*rig.state, id);
    ASSERT_TRUE(series) << series.error();
    // The same rows are stored for this mode too; the empty lists come from the mode and not from
    // missing data.
    if (!c.has_series) {
      EXPECT_EQ(boost::json::serialize(series->to_value()), R"({"funding":[],"oi":[]})");
      continue;
    }
    // The settlement at the cursor counts, the hour still open does not; rates in percent.
    const auto shift = c.time_offset_s;
    // The expected rates repeat the multiplication by 100 instead of giving the product, because
    // the doubles are compared exactly.
    EXPECT_EQ(series->funding, (Pairs{{on_day(4) / 1000 + shift, 0.0001 * 100}, {cursor / 1000 + shift, -0.00025 * 100}}));
    EXPECT_EQ(series->oi, (Pairs{{(cursor - types::hour_ms) / 1000 + shift, 5e5}}));
    // Each point is written as a two-element array of time and value, not as an object with keys.
    const auto text = boost::json::serialize(series->to_value());
    EXPECT_TRUE(text.starts_with(R"({"funding":[[)" + std::to_string(on_day(4) / 1000 + shift) + ",")) << text;
  }
  // A fresh rig holds no sessions, so any id is unknown.
  testing::SessionRig rig;
  EXPECT_EQ(bt_get_panel_series(*rig.state, 5).error(), "unknown session");
}

}  // namespace kestrune::bt::small_commands_test
