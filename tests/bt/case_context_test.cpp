/*
 * Checks the JSON object that build_case_context gives for a session, a timeframe and a cursor.
 * Each case fills a fresh rig with minute candles whose closes rise by 0.01, so a close tells
 * which minute was read last. One test covers how many bars come before the cursor and where they
 * end, the other which sessions also get market data beside the bars.
 */
#include "bt/commands/case_context.hpp"

#include <gtest/gtest.h>

#include "bt/offline_scope.hpp"
#include "bt/session_rig.hpp"

namespace kestrune::bt::case_context_test {

using testing::on_day;

std::vector<std::string> keys_of(const boost::json::object& object) {
  std::vector<std::string> keys;
  for (const auto& member : object) {
    keys.emplace_back(member.key());
  }
  // Sorting makes the comparison independent of the order of keys in the object, so the expected
  // lists below must stay in alphabetical order too.
  std::sort(keys.begin(), keys.end());
  return keys;
}

const std::vector<std::string> bar_keys{"candles_before", "cursor_ms", "last_close", "tf"};
const std::vector<std::string> market_keys{"candles_before", "cursor_ms", "data", "last_close",
                                           "panel",          "quality",   "tf"};

struct ContextRig : testing::SessionRig {
  boost::json::object context(const Session& session, sim::Tf tf, std::int64_t cursor) {
    return state->db->step([&](db::Connection& conn) { return build_case_context(conn, session, tf, cursor); });
  }
};

TEST(CaseContext, TheBarsBeforeTheDecision) {
  struct Case {
    const char* name;
    std::int64_t onboard_ms;
    std::int64_t cursor;
    std::size_t want_rows;
    // 0 stands for the usual answer, the close of the last minute before on_day(0): 14399 minutes
    // after the first, so 100 + 143.99 = 243.99.
    double want_last_close;
  };
  // Minutes from 00:00 at 100, 100.01, … so a bar's close names its last minute.
  const Case cases[] = {
      {"30 bars of history give 30 rows, not 120", on_day(-30), on_day(0), 30, 0},
      // 120 slots, the last the one opening at the cursor, with no closed minute yet.
      {"a cursor on a bar's start ends with the bar that closed there", on_day(-240), on_day(0), 119, 0},
      {"a cursor mid-bar ends with the unfinished bar", on_day(-30), on_day(0, 30), 31, 100 + (240 * 60 + 29) * 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextRig rig;
    // Half an hour past on_day(0) is stored as well, so in the first two cases reading beyond the
    // cursor would show up as a later close.
    rig.store_minutes(on_day(-240), on_day(0, 30));
    const Session session{.mode = "majors", .symbol = "BTCUSDT", .source = "binance", .onboard_ms = c.onboard_ms};
    const auto context = rig.context(session, sim::Tf::h1, c.cursor);
    EXPECT_EQ(keys_of(context), bar_keys);
    EXPECT_EQ(context.at("tf"), "1h");
    EXPECT_EQ(context.at("cursor_ms"), c.cursor);
    const auto& rows = context.at("candles_before").as_array();
    EXPECT_EQ(rows.size(), c.want_rows);
    const double want_close = c.want_last_close != 0 ? c.want_last_close : 100 + (240 * 60 - 1) * 0.01;
    EXPECT_NEAR(context.at("last_close").as_double(), want_close, 1e-9);
    // Column 4 of a row is the close, so the last row and last_close must come from the same
    // minute.
    EXPECT_NEAR(rows.back().as_array().at(4).as_double(), want_close, 1e-9);
  }
}

TEST(CaseContext, OnlyABinanceSmallCapKeepsTheMarket) {
  struct Case {
    const char* name;
    std::string mode;
    std::string source;
    bool break_the_series;
    std::vector<std::string> want_keys;
  };
  const Case cases[] = {
      {"a small cap on Binance", "shitcoins", "binance", false, market_keys},
      {"majors", "majors", "binance", false, bar_keys},
      {"a Bitunix small cap", "shitcoins", "bitunix", false, bar_keys},
      {"a failed metric load keeps the bars", "shitcoins", "binance", true, bar_keys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextRig rig;
    rig.store_minutes(on_day(-2), on_day(0));
    if (c.break_the_series) {
      // Without this table the metric load fails. The context must still come back, with the bar
      // keys alone.
      rig.state->db->step([](db::Connection& conn) { conn.db().exec("DROP TABLE funding_history"); });
    }
    const Session session{.mode = c.mode, .symbol = "BTCUSDT", .source = c.source, .onboard_ms = on_day(-240),
                          .blind = true, .price_scale = 3};
    const auto context = rig.context(session, sim::Tf::m15, on_day(0));
    EXPECT_EQ(keys_of(context), c.want_keys);
    if (!context.contains("panel")) {
      continue;
    }
    const auto& panel = context.at("panel").as_object();
    EXPECT_FALSE(panel.contains("quirks"));
    EXPECT_FALSE(panel.contains("fixes"));
    EXPECT_EQ(panel.size(), 11u);
    // The 120 stored minutes end at 100 + 119 * 0.01 = 101.19; multiplied by the session's scale
    // of 3 it would read 303.57.
    EXPECT_EQ(panel.at("price"), "$101.19");  // the real price, blind or not
    EXPECT_NEAR(context.at("data").at("price").as_double(), 101.19, 1e-9);
    EXPECT_EQ(context.at("quality").at("price").at("q"), "exact");
  }
}

}  // namespace kestrune::bt::case_context_test
