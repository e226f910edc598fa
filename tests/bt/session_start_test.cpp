#include <SQLiteCpp/Database.h>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "bt/commands/start_commands.hpp"
#include "bt/data.hpp"
#include "bt/db/cases.hpp"
#include "bt/db/snapshots.hpp"
#include "bt/trainer_rig.hpp"
#include "bt/universe_rig.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt::session_start_test {

using testing::TrainerRig;




// 2024-03-10 00:00 UTC; the clock stands at 59.999 s into a minute, so a start "one ms later" than a day back
// floors to the next minute.
constexpr std::int64_t day0 = 1'710'028'800'000;
constexpr std::int64_t now_ms = day0 + 40 * types::day_ms + 12 * types::hour_ms + 59'999;
constexpr std::int64_t listed_ms = day0;

class SessionStart : public ::testing::Test {
protected:
  SessionStart() {
    rig.binance.set_exchange_info(testing::exchange_info(
        {testing::perp_element("BTCUSDT", "BTC", std::to_string(listed_ms)),
         testing::perp_element("1000PEPEUSDT", "1000PEPE", std::to_string(listed_ms))}));
    rig.store("majors_override", R"(["BTC"])");
  }

  std::expected<SessionInfo, std::string> start(StartSessionArgs args) {
    return rig.run(bt_start_session(rig.state, std::move(args)));
  }

  TrainerRig rig{now_ms, listed_ms};
};

struct ChosenStartCase {
  std::string_view name;
  std::string mode;
  std::string symbol;
  std::int64_t start_ms;
  std::string_view want_symbol;  // empty: refused
  std::string_view want;         // the cursor label, or the error
};

const ChosenStartCase chosen_start_cases[] = {
    // A plain form that is no perpetual falls back to the thousand-fold one.
    {"pepe_thousand", "majors", "pepe", day0 + 20 * types::day_ms, "1000PEPEUSDT", "2024-03-30 00:00 UTC"},
    {"trimmed_upper", "majors", " btc ", day0 + 20 * types::day_ms + 12 * types::hour_ms + 34 * types::minute_ms + 56'789, "BTCUSDT",
     "2024-03-30 12:34 UTC"},
    {"exactly_a_day_back", "majors", "BTCUSDT", now_ms - types::day_ms, "BTCUSDT", "2024-04-18 12:00 UTC"},
    {"a_ms_later", "majors", "BTCUSDT", now_ms - types::day_ms + 1, "",
     "Start time must be at least one day in the past so there is something to replay"},
    {"not_a_perp", "majors", "xyz", day0 + types::day_ms, "", "xyz is not a Binance USDT-M perpetual"},
    {"before_listing", "majors", "BTC", listed_ms, "", "BTCUSDT has no data before 2024-03-10 00:00 UTC"},
    {"out_of_range", "majors", "BTC", 9'007'199'254'740'993, "", "Start time out of range"},
    // Found in the small caps by its ticker: the Bitunix-only coin is listed later than the fakes' history.
    {"bitunix_only_small_cap", "shitcoins", "zkj", day0 + 20 * types::day_ms, "",
     "ZKJUSDT has no data before 2024-06-10 06:13 UTC"},
    {"major_is_no_small_cap", "shitcoins", " btc", day0 + 20 * types::day_ms, "",
     " btc is not in the shitcoin universe (Binance USDT perps outside the majors, plus Bitunix-only coins)"},
};

TEST_F(SessionStart, ChosenStarts) {
  std::uint64_t next_id = 1;
  for (const auto& c : chosen_start_cases) {
    SCOPED_TRACE(c.name);
    const auto started =
        start({.mode = c.mode, .symbol = c.symbol, .start_ms = c.start_ms, .tf = sim::Tf::h1, .history_bars = 10});
    if (c.want_symbol.empty()) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), c.want);
      continue;
    }
    ASSERT_TRUE(started) << started.error();
    // A refused start takes no id.
    EXPECT_EQ(started->id, next_id++);
    EXPECT_EQ(started->symbol, std::string(c.want_symbol));
    EXPECT_EQ(started->cursor_label, c.want);
    EXPECT_EQ(started->base_time_s, std::nullopt);
    const auto session = rig.state->session(started->id);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->cursor_ms, session->start_ms);
    EXPECT_EQ(session->start_ms % types::minute_ms, 0);
  }
}

TEST_F(SessionStart, BlindReplyHidesTheCoin) {
  const auto started = start(
      {.mode = "majors", .symbol = "BTC", .start_ms = day0 + 20 * types::day_ms, .tf = sim::Tf::h1, .history_bars = 10, .blind = true});
  ASSERT_TRUE(started) << started.error();
  const auto text = boost::json::serialize(started->to_value());
  EXPECT_EQ(text.find("BTC"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with(R"({"id":1,"symbol":null,"blind":true,"base_time_s":)")) << text;
  EXPECT_EQ(started->cursor_label, "T+0d 00:00");
  ASSERT_TRUE(started->base_time_s);
  EXPECT_EQ(*started->base_time_s % 86400, 0);
}

// Ten bars asked for: the first chart's ten bars are loaded, not the fifty a random pick would demand.
TEST_F(SessionStart, LoadsTheHistoryBarsBeforeTheStart) {
  const auto start_ms = day0 + 20 * types::day_ms + 30 * types::minute_ms;
  ASSERT_TRUE(start({.mode = "majors", .symbol = "BTC", .start_ms = start_ms, .tf = sim::Tf::h1, .history_bars = 10}));
  const auto starts = rig.binance.targets("/fapi/v1/klines");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts.front().find("interval=1h"), std::string::npos) << starts.front();
  EXPECT_NE(starts.front().find("startTime=" + std::to_string(day0 + 20 * types::day_ms - 9 * types::hour_ms)), std::string::npos)
      << starts.front();
}

struct RandomRefusalCase {
  std::string_view name;
  StartRandomArgs args;
  std::string_view want;
};

TEST_F(SessionStart, RandomRefusals) {
  const RandomRefusalCase cases[] = {
      {"unknown_mode", {.mode = "x", .history_bars = 50}, "Unknown mode x"},
      // The fake's minutes trade 1.8 M a day.
      {"illiquid",
       {.mode = "shitcoins", .history_bars = 50},
       "Could not find a coin with 24h volume >= $5000000 at a random time; lower the liquidity filter"},
      {"no_history_left",
       {.mode = "majors", .tf = sim::Tf::d1, .history_bars = 50},
       "No coin has enough history for this timeframe and history length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = rig.run(bt_start_random(rig.state, c.args));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.want);
  }
  EXPECT_EQ(rig.state->next_session_id.load(), 1U);
}

// Ids count across the kinds of start, and the history's download tells the trader its progress: the chosen
// start's minutes are downloaded page by page (the random one may find its stretch already there).
TEST_F(SessionStart, IdsCountAcrossStartKinds) {
  ASSERT_TRUE(rig.state->db->step(
      [](db::Connection& conn) { return db::add_case(conn, "majors", "BTCUSDT", "binance", listed_ms, day0 + types::day_ms); }));
  const auto chosen = start(
      {.mode = "majors", .symbol = "BTC", .start_ms = day0 + 20 * types::day_ms, .tf = sim::Tf::m1, .history_bars = 10});
  ASSERT_FALSE(rig.events.empty());
  EXPECT_EQ(rig.events.front().first, "bt-fetch-progress");
  EXPECT_EQ(rig.events.front().second.as_object().at("label"), "Loading candles");
  const auto random = rig.run(bt_start_random(rig.state, {.mode = "majors", .history_bars = 50}));
  const auto pack = rig.run(bt_start_pack_case(rig.state, {.mode = "majors", .history_bars = 10}));
  ASSERT_TRUE(chosen && random && pack);
  EXPECT_EQ(std::vector<std::uint64_t>({chosen->id, random->id, pack->id}), std::vector<std::uint64_t>({1, 2, 3}));
}

TEST_F(SessionStart, RandomMajorStart) {
  const auto started = rig.run(bt_start_random(rig.state, {.mode = "majors", .tf = sim::Tf::h1, .history_bars = 50}));
  ASSERT_TRUE(started) << started.error();
  const auto session = rig.state->session(started->id).value();
  EXPECT_EQ(session.symbol, "BTCUSDT");
  EXPECT_GE(session.start_ms, listed_ms + 50 * types::hour_ms);
  EXPECT_LT(session.start_ms, now_ms - 14 * types::day_ms - 2 * types::day_ms);
}

// A case whose history cannot be loaded is left to be drawn again; an empty pack names the mode.
TEST_F(SessionStart, PackCases) {
  ASSERT_TRUE(rig.state->db->step(
      [](db::Connection& conn) { return db::add_case(conn, "majors", "BAD-SYMBOL", "binance", listed_ms, day0 + types::day_ms); }));
  const auto failed = rig.run(bt_start_pack_case(rig.state, {.mode = "majors", .history_bars = 10}));
  ASSERT_FALSE(failed);
  const auto counts = rig.state->db->step([](db::Connection& conn) { return db::case_counts(conn, "majors"); });
  EXPECT_EQ(counts->unused, 1);
  const auto empty = rig.run(bt_start_pack_case(rig.state, {.mode = "shitcoins", .history_bars = 10}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No unused shitcoins cases in the pack: download more, or reset the used flags");
  rig.state->db->step([](db::Connection& conn) { conn.db().exec("DELETE FROM cases"); });
  ASSERT_TRUE(rig.state->db->step(
      [](db::Connection& conn) { return db::add_case(conn, "majors", "BTCUSDT", "binance", listed_ms, day0 + types::day_ms); }));
  const auto started = rig.run(bt_start_pack_case(rig.state, {.mode = "majors", .tf = sim::Tf::h1, .history_bars = 10}));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->id, 1U);
  EXPECT_EQ(rig.state->session(1)->start_ms, day0 + types::day_ms);
}

// With open interest required and a horizon of 30 days, the exchanges serve nothing a random start may reach, so a
// small cap starts only inside a recorded stretch with a snapshot at most 15 minutes old, never on Bitunix.
TEST_F(SessionStart, RequiredDataStartsWhereItWasRecorded) {
  rig.store("horizon_days", "30");
  const auto recorded_from = day0 + 5 * types::day_ms;
  const auto recorded_to = recorded_from + 3 * types::hour_ms;
  rig.state->db->step([&](db::Connection& conn) {
    const Data data{.open_interest_usd = 1e6, .oi_change_pct_24h = 1.0};
    for (auto ts = recorded_from; ts <= recorded_to; ts += 10 * types::minute_ms) {
      ASSERT_TRUE(db::store_snapshot(conn, "1000PEPEUSDT", ts, data));
    }
  });
  for (int start = 0; start < 6; ++start) {
    SCOPED_TRACE(start);
    const auto started = rig.run(bt_start_random(
        rig.state, {.mode = "shitcoins", .tf = sim::Tf::h1, .history_bars = 50, .min_volume = 1000,
                    .required = std::vector<std::string>{"oi"}}));
    ASSERT_TRUE(started) << started.error();
    const auto session = rig.state->session(started->id).value();
    EXPECT_EQ(session.symbol, "1000PEPEUSDT");
    EXPECT_GE(session.start_ms, recorded_from);
    EXPECT_LT(session.start_ms, recorded_to);
  }
}

}  // namespace kestrune::bt::session_start_test
