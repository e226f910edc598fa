// The footprint, signal, delta, profile, TPO and bar-statistics commands through the dispatcher.
#include "commands/footprint_commands.hpp"
#include "commands/profile_commands.hpp"

#include "aggregate/bars.hpp"
#include "commands/hub_commands.hpp"
#include "commands/slow_call.hpp"
#include "commands/watched_symbol.hpp"
#include "hub/hub.hpp"
#include "support/log_capture.hpp"
#include "types/json_write.hpp"

namespace kestrune::commands {
namespace {

using boost::json::object;
using hub::testing::trade;
using testing::HubCommands;
using testing::keys_of;

constexpr std::int64_t hour = 3600000;
constexpr std::int64_t day = 24 * hour;

class ChartCommands : public HubCommands {
protected:
  // The watch comes first because commands such as footprint and cvd refuse a symbol that is not
  // on the watchlist.
  ChartCommands() {
    watch("BTCUSDT");
    // A few trades in each of the last hours, spread over two prices.
    const auto now = rig.now_ms();
    for (std::int64_t n = 0; n < 30; ++n) {
      // One trade every six minutes, from three hours ago to six minutes ago. The price cycles
      // through 100, 100.5 and 101, which are rows 200 to 202 at the tick of 0.5; the size
      // alternates between 1 and 2, and the trades of size 2 carry the last argument 1. The
      // closing false hands them in as history, not live.
      rig.hub().ingest_trade(trade("BTCUSDT", now - 3 * hour + n * 6 * 60000, 1000 + n, 100 + 0.5 * (n % 3), 1 + n % 2,
                                   types::VenueId::binance, false, static_cast<std::uint8_t>(n % 2)),
                             false);
    }
  }

  // The default range is the four hours up to now, one hour longer than the trades reach back. The
  // clock is read on every call, so a payload made before an advance keeps the old range. A member
  // in extra replaces the one of the same name.
  object range(std::initializer_list<std::pair<std::string_view, boost::json::value>> extra) const {
    object payload{{"symbol", "BTCUSDT"}, {"from", rig.now_ms() - 4 * hour}, {"to", rig.now_ms()}};
    for (const auto& [key, member] : extra) {
      payload[key] = member;
    }
    return payload;
  }

  // The footprint reply of a BTCUSDT payload in the document form of the bars held now, as events and older
  // replies wrote them.
  std::string document_reply(const object& payload) {
    // Builds the bars straight from the trades held, past whatever the footprint command keeps, so
    // a stale bar shows as a difference between the two texts.
    auto state = watched_symbol(rig.hub().symbols(), "BTCUSDT");
    EXPECT_TRUE(state);
    if (!state) {
      return {};
    }
    boost::json::array bars;
    // Held to the end of the function, because the tick and the buffer start are read from the
    // same aggregate after the bars; the caller must not hold this mutex.
    const std::scoped_lock lock((*state)->mutex);
    const auto built = aggregate::flow::bucket_trades(
        (*state)->flow, payload.at("tfMin").as_int64() * 60000, payload.at("from").as_int64(),
        payload.at("to").as_int64(), payload.at("group").as_int64(),
        static_cast<std::uint32_t>(payload.at("mask").as_int64()));
    EXPECT_TRUE(built);
    for (const auto& bar : built.value_or(std::vector<types::FootprintBar>{})) {
      bars.push_back(bar.to_value());
    }
    return types::write_json(object{{"bars", std::move(bars)},
                                    {"tick", types::f64_value((*state)->flow.tick())},
                                    {"buffer_start", (*state)->flow.buffer_start()}});
  }
};

TEST_F(ChartCommands, RepliesCarryTheirKeys) {
  struct Case {
    const char* command;
    object payload;
    std::vector<std::string> keys;
  };
  // The keys stand in alphabetical order and the whole list is compared, so a key added to a reply
  // fails here as well as one that is lost.
  const Case cases[] = {
      {"footprint", range({{"tfMin", 5}, {"group", 1}, {"mask", 65535}}), {"bars", "buffer_start", "tick"}},
      {"footprint_signals", range({{"tfMin", 5}, {"group", 1}, {"mask", 65535}}),
       {"group", "notice", "signals", "warm_from"}},
      {"footprint_signals_live", object{{"symbol", "BTCUSDT"}, {"tfMin", 5}, {"group", 1}, {"mask", 65535}},
       {"closed_through", "group", "live"}},
      {"cvd", range({{"tfMin", 5}, {"mode", "session"}, {"param", 0}, {"usd", false}, {"mask", 65535}}),
       {"buffer_start", "cvd", "delta", "t"}},
      {"profile", range({{"group", 1}, {"mask", 65535}, {"vaPct", 0.7}}), {"buffer_start", "profile", "tick"}},
      {"session_profiles", range({{"periodMs", 0}, {"group", 1}, {"mask", 65535}, {"vaPct", 0.7}}),
       {"buffer_start", "profiles", "tick"}},
      {"tpo", range({{"group", 1}, {"mask", 65535}, {"periodMs", 0}}), {"buffer_start", "sessions", "tick"}},
      {"tpo_range", range({{"group", 1}, {"mask", 65535}}), {"buffer_start", "period_ms", "rows", "tick"}},
      // Bar statistics carry no tick.
      {"bar_stats", range({{"tfMin", 5}, {"mask", 65535}}), {"bars", "buffer_start"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto reply = value(c.command, c.payload);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(keys_of(reply), c.keys);
    if (reply.as_object().contains("tick")) {
      EXPECT_EQ(reply.at("tick"), boost::json::value(0.5));
    }
    if (reply.as_object().contains("buffer_start")) {
      // The buffer starts at the oldest trade held, three hours back, and not at the from of the
      // call, four hours back.
      EXPECT_EQ(reply.at("buffer_start"), rig.now_ms() - 3 * hour);
    }
  }
}

TEST_F(ChartCommands, AWatchedSymbolWithoutTradesStartsItsBufferAtZero) {
  // Watched but never traded: the commands still answer, and the missing start is the number 0
  // rather than null.
  watch("ETHUSDT");
  EXPECT_EQ(value("profile", object{{"symbol", "ETHUSDT"}, {"from", 0}, {"to", 1}, {"group", 1}, {"mask", 1},
                                    {"vaPct", 0.7}})
                .at("buffer_start"),
            0);
  EXPECT_EQ(value("footprint", object{{"symbol", "ETHUSDT"}, {"tfMin", 1}, {"from", 0}, {"to", 60000}, {"group", 1},
                                      {"mask", 1}})
                .at("buffer_start"),
            0);
}

TEST_F(ChartCommands, FootprintReplyBytes) {
  // A fractional size in the hour in progress, so widened floats reach the reply too.
  const auto now = rig.now_ms();
  rig.hub().ingest_trade(trade("BTCUSDT", now - 60000, 2000, 100.5, 0.1, types::VenueId::binance, false, 1), false);
  const auto payload = range({{"tfMin", 60}, {"group", 1}, {"mask", 65535}});
  // The clock stands at 22:14, so the range opens at 18:14; the 18:00 hour has no trades and gets
  // no bar. In the 19:00 bar, row 201 took sizes 2, 1 and 2: the two trades with last argument 1
  // make the 4.0, the other the 1.0. Delta is the second column less the first over all rows, 4 -
  // 8 = -4, and poc is the row with the most volume, 5 at 201.
  const auto reply = call("footprint", payload);
  // Closed hours from the cache path and the hour in progress, in the text the front end and remote clients read.
  EXPECT_EQ(reply,
            R"({"bars":[{"cells":[[200,2.0,2.0],[201,4.0,1.0],[202,2.0,1.0]],"delta":-4.0,"poc":201,"t":1700074800000,)"
            R"("vol":12.0},{"cells":[[200,4.0,1.0],[201,2.0,2.0],[202,4.0,2.0]],"delta":-5.0,"poc":202,)"
            R"("t":1700078400000,"vol":15.0},{"cells":[[200,4.0,2.0],[201,4.0,1.0],[202,2.0,2.0]],"delta":-5.0,)"
            R"("poc":200,"t":1700082000000,"vol":15.0},{"cells":[[201,0.10000000149011612,1.0],[202,2.0,0.0]],)"
            R"("delta":-1.100000023841858,"poc":202,"t":1700085600000,"vol":3.100000023841858}],)"
            R"("buffer_start":1700075640000,"tick":0.5})");
  // The closed hours again, now from the cache.
  EXPECT_EQ(call("footprint", payload), reply);
  EXPECT_EQ(reply, document_reply(payload));
}

TEST_F(ChartCommands, AClosedBarATradeChangedIsNeverServedStale) {
  // Just after a minute closed, so the freshest closed bar is seconds old.
  const std::int64_t first_trade = rig.now_ms() - 3 * hour;
  // Moves to three seconds past a full minute: from 22:14:00 that is 63 seconds, to 22:15:03. The
  // time of the first trade is taken before this, so offsets from it still meet the fixture's
  // trades.
  rig.advance(std::chrono::milliseconds(60000 - rig.now_ms() % 60000 + 3000), std::chrono::milliseconds(100));
  const std::int64_t closed_at = rig.now_ms() - 3000;
  // Gives the minute that has just closed a trade, so the last case changes a bar that was already
  // in the reply.
  rig.hub().ingest_trade(trade("BTCUSDT", closed_at - 30000, 3000, 100, 1), /*live=*/false);
  struct Case {
    const char* name;
    std::int64_t ts;
    bool live;
  };
  // The first two times lie 30 seconds after one of the fixture's trades, at 19:44:30 and
  // 20:44:30; the third is the last millisecond of the minute that has just closed.
  const Case cases[] = {
      {"a late live trade in a bar that closed hours ago", first_trade + 5 * 6 * 60000 + 30000, true},
      {"a trade fetched over REST (history, backfill, heal)", first_trade + 15 * 6 * 60000 + 30000, false},
      // Too fresh to move the epoch: the bar must not have been kept.
      {"a live trade three seconds after its bar closed", closed_at - 1, true},
  };
  std::int64_t id = 3001;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto payload = range({{"tfMin", 1}, {"group", 1}, {"mask", 65535}});
    // This call gives the command the chance to keep the closed bars; without it the second call
    // would have nothing stale to serve.
    const auto before = call("footprint", payload);
    EXPECT_EQ(before, document_reply(payload));
    rig.hub().ingest_trade(trade("BTCUSDT", c.ts, id++, 100, 0.25), c.live);
    const auto again = call("footprint", payload);
    // Had the new trade been dropped, the reply and the document would still agree, so the change
    // itself is checked too.
    EXPECT_NE(again, before);
    EXPECT_EQ(again, document_reply(payload));
    // A range moved by a millisecond shares every bar with the last call.
    payload["from"] = payload.at("from").as_int64() - 1;
    EXPECT_EQ(call("footprint", payload), document_reply(payload));
  }
}

TEST_F(ChartCommands, AnotherSymbolsHistoryLeavesTheKeptBars) {
  watch("ETHUSDT");
  const auto payload = range({{"tfMin", 1}, {"group", 1}, {"mask", 65535}});
  const auto before = call("footprint", payload);
  // Put into BTCUSDT's aggregate behind the hub's back, so only bars written anew show it.
  const auto btc = watched_symbol(rig.hub().symbols(), "BTCUSDT");
  ASSERT_TRUE(btc);
  {
    // The trade goes in at the time of the oldest one, so buffer_start stays as it was and nothing
    // but its bar could give it away. The lock covers the direct write and is dropped before the
    // hub takes in the next trade.
    const std::scoped_lock lock((*btc)->mutex);
    (*btc)->flow.ingest(trade("BTCUSDT", rig.now_ms() - 3 * hour, 9000, 100, 5));
  }
  rig.hub().ingest_trade(trade("ETHUSDT", rig.now_ms() - 2 * hour, 9001, 100, 1), /*live=*/false);
  // An unchanged text means that the size of 5 put in above is not seen: the bars came from those
  // kept, and ETHUSDT's history did not drop them.
  EXPECT_EQ(call("footprint", payload), before);
  // Its own history writes them again.
  rig.hub().ingest_trade(trade("BTCUSDT", rig.now_ms() - 2 * hour, 9002, 100, 1), /*live=*/false);
  EXPECT_EQ(call("footprint", payload), document_reply(payload));
  EXPECT_NE(call("footprint", payload), before);
}

TEST_F(ChartCommands, SymbolsAreCheckedOrLookedUpAsGiven) {
  const auto footprint_of = [&](std::string_view symbol) {
    return call("footprint", object{{"symbol", symbol}, {"tfMin", 5}, {"from", 0}, {"to", 1}, {"group", 1}, {"mask", 1}});
  };
  const auto cvd_of = [&](std::string_view symbol) {
    return call("cvd", object{{"symbol", symbol}, {"tfMin", 5}, {"from", 0}, {"to", 1}, {"mode", "manual"},
                              {"param", 0}, {"usd", true}, {"mask", 1}});
  };
  const std::string long_symbol(1000, 'A');
  // Lower case, a character outside letters and digits, a path, an empty text, and names of 33 and
  // 1000 letters, which are too long.
  for (const auto& symbol : {std::string("btcusdt"), std::string("BTC&x"), std::string("../"), std::string(""),
                             std::string(33, 'B'), long_symbol}) {
    SCOPED_TRACE(symbol.substr(0, 40));
    EXPECT_EQ(footprint_of(symbol), "error: invalid symbol");
  }
  // A well-formed name passes the check and fails at the lookup, which has a text of its own.
  EXPECT_EQ(footprint_of("ETHUSDT"), "error: ETHUSDT is not on the watchlist");
  EXPECT_EQ(cvd_of("ETHUSDT"), "error: ETHUSDT is not on the watchlist");
  // The delta and profile commands do no name check: the name comes back as given.
  EXPECT_EQ(cvd_of("ethusdt"), "error: ethusdt is not on the watchlist");
  EXPECT_EQ(cvd_of("../"), "error: ../ is not on the watchlist");
}

TEST(TpoRangePeriod, GrowsPastADayInWholeMinutes) {
  struct Case {
    const char* name;
    std::int64_t span;
    std::int64_t want;
  };
  // The wanted values are the span divided by 48, rounded down to whole minutes, with 30 minutes
  // as the floor: 25 hours / 48 = 31.25 minutes gives 31, or 1860000 ms, and 7 days / 48 gives 210
  // minutes.
  const Case cases[] = {
      {"half an hour", 1800000, 1800000},
      {"a day", day, 1800000},
      {"a day and 1 ms", day + 1, 1800000},
      {"25 hours", 25 * hour, 1860000},
      {"7 days", 7 * day, 12600000},
      {"backwards", -day, 1800000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tpo_range_period_ms(1'000'000, 1'000'000 + c.span), c.want);
  }
  // The widest range saturates instead of overflowing.
  EXPECT_GT(tpo_range_period_ms(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()), 0);
}

TEST_F(ChartCommands, TpoSessionsFollowTheSessionDay) {
  const auto now = rig.now_ms();  // 22:14 UTC
  const auto midnight = now / day * day;
  // Zero and a negative period both stand for the default length.
  for (const auto period : {0, -5}) {
    SCOPED_TRACE(period);
    const auto reply = value("tpo", object{{"symbol", "BTCUSDT"}, {"from", midnight + 22 * hour + 13 * 60000},
                                           {"to", midnight + day + 12 * hour}, {"group", 1}, {"mask", 65535},
                                           {"periodMs", period}});
    const auto& sessions = reply.at("sessions").as_array();
    // The range touches two days, and the second is listed although no trade has happened in it
    // yet.
    ASSERT_EQ(sessions.size(), 2U);
    // The range opens at 22:13, but the session is given from its own start, with the trades
    // before 22:13 in it.
    EXPECT_EQ(sessions.at(0).at("start"), midnight);
    EXPECT_EQ(sessions.at(1).at("end"), midnight + 2 * day);  // the full day, though the range ends at noon
    // 30-minute periods: the rows of the day's trades start at the period of 19:14.
    const auto& rows = sessions.at(0).at("rows").as_array();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.at(0).at(1).is_string());
  }
}

TEST_F(ChartCommands, SessionProfilesAlignToTheOffsetOrTheirPeriod) {
  // Moves the start of the session day to 01:00 UTC for the calls below, so it has to come before
  // them.
  ASSERT_EQ(call("set_settings", object{{"settings", object{{"session_off_ms", hour}, {"retention_days", 3},
                                                            {"max_symbols", 30}}}}),
            "null");
  const auto now = rig.now_ms();
  const auto midnight = now / day * day;
  auto daily = value("session_profiles", object{{"symbol", "BTCUSDT"}, {"from", midnight + 30 * 60000}, {"to", now},
                                                {"periodMs", 0}, {"group", 1}, {"mask", 65535}, {"vaPct", 0.7}});
  // 00:30 lies before the 01:00 session start: the previous day's session comes first.
  EXPECT_EQ(daily.at("profiles").at(0).at("start"), midnight - day + hour);
  // A range of one millisecond is enough to get the whole week around it. With a period of its own
  // the one-hour offset plays no part: the start is midnight exactly. Weeks counted plainly from
  // the epoch would open on a Thursday, so the Monday start needs an alignment of its own.
  auto weekly = value("session_profiles", object{{"symbol", "BTCUSDT"}, {"from", now}, {"to", now + 1},
                                                 {"periodMs", 7 * day}, {"group", 1}, {"mask", 65535}, {"vaPct", 0.7}});
  // 2023-11-15 is a Wednesday: the week opened on Monday the 13th.
  EXPECT_EQ(weekly.at("profiles").at(0).at("start"), midnight - 2 * day);
}

TEST_F(ChartCommands, SignalsWithoutConfigUseTheDefaults) {
  const auto base = range({{"tfMin", 5}, {"group", 1}, {"mask", 65535}});
  auto with_defaults = base;
  // Sending the defaults in full has to give the same text as sending no cfg or a null one.
  with_defaults["cfg"] = boost::json::parse(aggregate::SignalConfig{}.to_json());
  auto with_null = base;
  with_null["cfg"] = nullptr;
  const auto plain = call("footprint_signals", base);
  EXPECT_EQ(call("footprint_signals", with_defaults), plain);
  EXPECT_EQ(call("footprint_signals", with_null), plain);
  auto bad = base;
  bad["cfg"] = "strict";
  EXPECT_TRUE(call("footprint_signals", bad).starts_with("error: invalid args `cfg` for command `footprint_signals`: "));
}

TEST_F(ChartCommands, BadArgumentsGiveTheirTexts) {
  struct Case {
    const char* name;
    const char* command;
    object payload;
    std::string want;
  };
  // A payload that lacks several keys is answered with one of them: the first case has neither
  // symbol nor tfMin, and symbol is named. 4294967296 is 2^32, one past the largest u32. The
  // largest i64 as tfMin could not be turned into milliseconds without overflow and is refused
  // like 0. A year in periods of 1 ms would come to 31,536,000,000 profiles.
  const Case cases[] = {
      {"tfMin missing first", "footprint", object{{"from", 0}},
       "invalid args `symbol` for command `footprint`: command footprint missing required key symbol"},
      {"tfMin fraction", "footprint", range({{"tfMin", 1.5}, {"group", 1}, {"mask", 1}}),
       "invalid args `tfMin` for command `footprint`: invalid type: floating point `1.5`, expected i64"},
      {"tfMin text", "footprint", range({{"tfMin", "5"}, {"group", 1}, {"mask", 1}}),
       "invalid args `tfMin` for command `footprint`: invalid type: string \"5\", expected i64"},
      {"tfMin 0", "footprint", range({{"tfMin", 0}, {"group", 1}, {"mask", 1}}), "bad timeframe or row size"},
      {"group 0", "footprint_signals", range({{"tfMin", 5}, {"group", 0}, {"mask", 1}}), "bad timeframe or row size"},
      {"cvd tfMin 0", "cvd", range({{"tfMin", 0}, {"mode", "x"}, {"param", 0}, {"usd", false}, {"mask", 1}}),
       "bad timeframe or row size"},
      {"cvd huge tfMin", "cvd",
       range({{"tfMin", std::numeric_limits<std::int64_t>::max()}, {"mode", "x"}, {"param", 0}, {"usd", false}, {"mask", 1}}),
       "bad timeframe or row size"},
      {"bar_stats tfMin 0", "bar_stats", range({{"tfMin", 0}, {"mask", 1}}), "bad timeframe or row size"},
      {"mask negative", "bar_stats", range({{"tfMin", 5}, {"mask", -1}}),
       "invalid args `mask` for command `bar_stats`: invalid value: integer `-1`, expected u32"},
      {"mask too wide", "bar_stats", range({{"tfMin", 5}, {"mask", 4294967296}}),
       "invalid args `mask` for command `bar_stats`: invalid value: integer `4294967296`, expected u32"},
      {"usd a number", "cvd", range({{"tfMin", 5}, {"mode", "x"}, {"param", 0}, {"usd", 1}, {"mask", 1}}),
       "invalid args `usd` for command `cvd`: invalid type: integer `1`, expected a boolean"},
      {"millisecond profiles over a year", "session_profiles",
       object{{"symbol", "BTCUSDT"}, {"from", 0}, {"to", 365 * day}, {"periodMs", 1}, {"group", 1}, {"mask", 1},
              {"vaPct", 0.7}},
       too_many_periods_text()},
      {"the whole time line of sessions", "tpo",
       object{{"symbol", "BTCUSDT"}, {"from", std::numeric_limits<std::int64_t>::min()},
              {"to", std::numeric_limits<std::int64_t>::max()}, {"group", 1}, {"mask", 1}, {"periodMs", 0}},
       too_many_periods_text()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.command, c.payload), "error: " + c.want);
  }
  // At the bound of 4000 periods the call runs.
  EXPECT_EQ(value("session_profiles", object{{"symbol", "BTCUSDT"}, {"from", 0}, {"to", max_periods * hour},
                                             {"periodMs", hour}, {"group", 1}, {"mask", 1}, {"vaPct", 0.7}})
                .at("profiles")
                .as_array()
                .size(),
            static_cast<std::size_t>(max_periods));
  // One more millisecond opens period 4001 and the call is refused. The accepted call above
  // returns all 4000 although the fixture has no trade near 1970, so empty periods count in full.
  EXPECT_EQ(call("session_profiles", object{{"symbol", "BTCUSDT"}, {"from", 0}, {"to", max_periods * hour + 1},
                                            {"periodMs", hour}, {"group", 1}, {"mask", 1}, {"vaPct", 0.7}}),
            "error: " + too_many_periods_text());
}

TEST(SlowCall, LogsFromFiveHundredMilliseconds) {
  kestrune::testing::LogCapture capture;
  // The bound is inclusive: 499 ms logs nothing, 500 ms does.
  log_slow_call("footprint", "BTCUSDT 5m 6h", 499);
  EXPECT_TRUE(capture.lines().empty());
  log_slow_call("footprint", "BTCUSDT 5m 6h", 500);
  log_slow_call("candles", "BTCUSDT 15m", 812);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"info kbw_lib::ipc slow call: footprint BTCUSDT 5m 6h took 500 ms",
                                                       "info kbw_lib::ipc slow call: candles BTCUSDT 15m took 812 ms"}));
}

}  // namespace
}  // namespace kestrune::commands
