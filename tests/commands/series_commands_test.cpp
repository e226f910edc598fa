// Trade, instrument and stored-series commands through the dispatcher, on a hub with a real market store.
#include "commands/series_commands.hpp"

#include "commands/hub_commands.hpp"
#include "hub/hub.hpp"
#include "hub/hub_settings.hpp"
#include "store/store.hpp"

namespace kestrune::commands {
namespace {

using boost::json::array;
using boost::json::object;
using hub::testing::start_ms;
using hub::testing::trade;
using testing::HubCommands;
using types::VenueId;

class SeriesCommands : public HubCommands {
protected:
  // Queued trades are written by the store's writer, so the queue is flushed before returning; a
  // command called next can then read the rows.
  void store(const std::vector<types::Trade>& trades) {
    for (const auto& stored : trades) {
      rig.hub().store()->queue_trade(stored);
    }
    rig.hub().store()->flush_writer();
  }
};

// The accepted range is 1000 to 59999 ms, both ends included. The lower-case case has a bad symbol
// and a bad timeframe at once, and the symbol's error must be the one reported.
TEST_F(SeriesCommands, TickCandlesCheckSymbolThenTimeframe) {
  struct Case {
    const char* name;
    const char* symbol;
    std::int64_t tf_ms;
    const char* want_error;  // empty: runs
  };
  const Case cases[] = {
      {"below a second", "BTCUSDT", 999, "sub-minute timeframes only"},
      {"a whole minute", "BTCUSDT", 60000, "sub-minute timeframes only"},
      {"one second", "BTCUSDT", 1000, ""},
      {"just under a minute", "BTCUSDT", 59999, ""},
      // The symbol is checked before the timeframe is looked at.
      {"lower case", "btcusdt", 60000, "invalid symbol"},
      {"query text", "BTC&x", 1000, "invalid symbol"},
      {"path", "../", 1000, "invalid symbol"},
      {"empty", "", 1000, "invalid symbol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing is stored, so a call that passes both checks answers an empty candle list that still
    // names its source.
    const auto reply = call("tick_candles", object{{"symbol", c.symbol}, {"tfMs", c.tf_ms}, {"from", 0}, {"to", start_ms}});
    if (*c.want_error != '\0') {
      EXPECT_EQ(reply, fmt::format("error: {}", c.want_error));
    } else {
      EXPECT_EQ(reply, R"({"candles":[],"source":"binance"})");
    }
  }
  // These are all permitted letters, so it is the length alone that gets this symbol refused.
  const std::string long_symbol(1000, 'A');
  EXPECT_EQ(call("tick_candles", object{{"symbol", long_symbol}, {"tfMs", 1000}, {"from", 0}, {"to", 1}}),
            "error: invalid symbol");
}

// The trade at price 10 is four days old and would add a second candle if the range were not cut.
// The Bybit trade at 30 lies outside the price source, which the reply names as binance.
TEST_F(SeriesCommands, TickCandlesReadTheLastThreeDaysOfThePriceSource) {
  const std::int64_t now = rig.now_ms();
  store({trade("ETHUSDT", now - 4 * hub::day_ms, 1, 10), trade("ETHUSDT", now - 1000, 2, 20, 1),
         trade("ETHUSDT", now - 900, 3, 30, 1, VenueId::bybit)});
  // A week back: only the last three days are read, from the Binance perpetual.
  const auto reply = value("tick_candles", object{{"symbol", "ETHUSDT"}, {"tfMs", 5000}, {"from", now - 7 * hub::day_ms},
                                                 {"to", now}});
  ASSERT_EQ(reply.at("candles").as_array().size(), 1U);
  EXPECT_EQ(reply.at("candles").at(0).at("o"), boost::json::value(20.0));
  EXPECT_EQ(reply.at("source"), "binance");
}

// 20005 trades match and 50000 are asked for, but 20000 come back. The first row is the one with n
// = 0, so the cap cuts the newest trades and not the oldest.
TEST_F(SeriesCommands, BigTradesCapTheLimitAndReadTapeRows) {
  std::vector<types::Trade> trades;
  // The notional of each trade is 50000 × 5 = 250000, exactly the minimum asked for below, so the
  // bound is inclusive. Sides alternate with n: row 0 has side 0 and shows buy flag 1, row 1 has
  // side 1 and shows 0.
  for (std::int64_t n = 0; n < 20005; ++n) {
    trades.push_back(trade("BTCUSDT", start_ms - 100000 + n, n + 1, 50000, 5, VenueId::binance, false,
                           static_cast<std::uint8_t>(n % 2)));
  }
  store(trades);
  const auto rows = value("big_trades", object{{"symbol", "BTCUSDT"}, {"from", 0}, {"to", start_ms}, {"minNotional", 250000},
                                               {"mask", 65535}, {"limit", 50000}});
  ASSERT_EQ(rows.as_array().size(), 20000U);
  // [ts, px, sz, buy flag, source, notional], oldest first; side 1 is a taker sell.
  EXPECT_EQ(rows.at(0), boost::json::parse(fmt::format("[{},50000.0,5.0,1,0,250000.0]", start_ms - 100000)));
  EXPECT_EQ(rows.at(1).at(3), 0);
  // Perpetual sources only: the spot-free range answers; a spot-only mask finds none of these.
  EXPECT_EQ(call("big_trades", object{{"symbol", "BTCUSDT"}, {"from", 0}, {"to", start_ms}, {"minNotional", 250000},
                                      {"mask", 43690}, {"limit", 10}}),
            "[]");
}

// The prices run from 100 to 104 in order of time. Asking for 600 gives the five there are, oldest
// first; asking for 2 gives 103 and 104, so the count is taken from the newest end.
TEST_F(SeriesCommands, TapeSnapshotAnswersTheLastTrades) {
  watch("BTCUSDT");
  for (std::int64_t n = 0; n < 5; ++n) {
    rig.hub().ingest_trade(trade("BTCUSDT", rig.now_ms() - 5000 + n, 100 + n, 100 + static_cast<double>(n)), true);
  }
  const auto rows = value("tape_snapshot", object{{"symbol", "BTCUSDT"}, {"n", 600}});
  ASSERT_EQ(rows.as_array().size(), 5U);
  EXPECT_EQ(rows.at(0).at(1), boost::json::value(100.0));
  const auto last_two = value("tape_snapshot", object{{"symbol", "BTCUSDT"}, {"n", 2}});
  ASSERT_EQ(last_two.as_array().size(), 2U);
  EXPECT_EQ(last_two.at(1).at(1), boost::json::value(104.0));
  // A count of zero and a symbol nobody watches both give an empty list. A negative count is
  // different: it does not fit the unsigned argument and is refused while decoding.
  EXPECT_EQ(call("tape_snapshot", object{{"symbol", "BTCUSDT"}, {"n", 0}}), "[]");
  EXPECT_EQ(call("tape_snapshot", object{{"symbol", "ETHUSDT"}, {"n", 5}}), "[]");
  EXPECT_EQ(call("tape_snapshot", object{{"symbol", "BTCUSDT"}, {"n", -1}}),
            "error: invalid args `n` for command `tape_snapshot`: invalid value: integer `-1`, expected u64");
}

// An unwatched symbol is no error: it answers zeros and a null price source, while the retention
// is still reported.
TEST_F(SeriesCommands, BufferInfoOfAWatchedAndAnUnwatchedSymbol) {
  EXPECT_EQ(call("buffer_info", object{{"symbol", "ETHUSDT"}}),
            R"({"buffer_start":0,"live_start":0,"minutes":0,"price_source":null,"retention_days":3})");
  watch("BTCUSDT");
  // 90000 ms are one and a half minutes, and minutes counts the whole ones, hence 1 below.
  // buffer_start is the trade's own time, not rounded to its minute.
  const auto ts = rig.now_ms() - 90000;
  rig.hub().ingest_trade(trade("BTCUSDT", ts, 7), true);
  const auto info = value("buffer_info", object{{"symbol", "BTCUSDT"}});
  EXPECT_EQ(info.at("buffer_start"), ts);
  EXPECT_EQ(info.at("minutes"), 1);
  EXPECT_EQ(info.at("price_source"), "binance");
  EXPECT_NE(info.at("live_start"), 0);
}

// A zero in live_from_minutes_ago means that no held trade of another market exists, and the test
// then expects the time of the live trade instead.
struct LiveStartCase {
  std::string_view name;
  std::vector<std::pair<std::int64_t, types::VenueId>> held;  // minutes ago and venue of each held perp trade
  std::int64_t live_from_minutes_ago;                         // where the held trades of other markets begin
};

// In the first case Binance alone covers minutes 20 and 12, so the start is Bybit's trade 10
// minutes ago; OKX's at 8 comes too late to matter. In the second, OKX's trade is the oldest held,
// so the start is 20.
const LiveStartCase live_start_cases[] = {
    {"history_then_every_venue", {{20, VenueId::binance}, {12, VenueId::binance}, {10, VenueId::bybit}, {8, VenueId::okx}}, 10},
    {"every_venue_from_the_first_minute", {{20, VenueId::okx}, {19, VenueId::binance}}, 20},
    // nothing but Binance's perpetual held: this run's first live trade
    {"binance_alone", {{20, VenueId::binance}}, 0},
};

// Where multi-venue bars begin follows the held trades, from this run or an earlier one, not the run's start.
TEST_F(SeriesCommands, LiveStartIsWhereTheHeldTradesOfOtherMarketsBegin) {
  // Rounding to the minute makes the expected values minute starts: a trade held at 10 minutes ago
  // plus 5 ms must give exactly 10 minutes ago.
  const auto now = aggregate::bucket_start(rig.now_ms(), aggregate::minute_ms);
  for (const auto& c : live_start_cases) {
    SCOPED_TRACE(c.name);
    // The symbol is watched and removed again within each pass, because binance_alone expects no
    // Bybit or OKX trades left over from the cases before it.
    watch("BTCUSDT");
    std::int64_t id = 0;
    for (const auto& [ago, venue] : c.held) {
      rig.hub().ingest_trade(trade("BTCUSDT", now - ago * aggregate::minute_ms + 5, ++id, 100, 1, venue), false);
    }
    // This is the live trade, marked by true where the held ones pass false. With nothing but
    // Binance held, live_start is its exact time, now + 7, and not the start of the minute.
    rig.hub().ingest_trade(trade("BTCUSDT", now + 7, ++id), true);
    const auto info = value("buffer_info", object{{"symbol", "BTCUSDT"}});
    EXPECT_EQ(info.at("live_start"), c.live_from_minutes_ago ? now - c.live_from_minutes_ago * aggregate::minute_ms : now + 7);
    rig.hub().remove_symbol("BTCUSDT");
  }
}

// Unlike tick_candles, these commands do not answer a malformed symbol with an error: symbol_meta
// gives null and symbol_metas an empty list.
TEST_F(SeriesCommands, InstrumentMetadata) {
  watch("BTCUSDT");
  const auto meta = value("symbol_meta", object{{"symbol", "BTCUSDT"}});
  EXPECT_EQ(meta.at("symbol"), "BTCUSDT");
  EXPECT_EQ(meta.at("tick_size"), boost::json::value(0.5));
  EXPECT_EQ(call("symbol_meta", object{{"symbol", "btcusdt"}}), "null");
  const auto metas = value("symbol_metas", object{{"symbol", "BTCUSDT"}}).as_array();
  ASSERT_FALSE(metas.empty());
  EXPECT_EQ(metas.at(0).at("src"), 0);
  EXPECT_EQ(metas.at(0).at("name"), "binance:perp");
  EXPECT_EQ(metas.at(0).at("meta").at("symbol"), "BTCUSDT");
  EXPECT_EQ(call("symbol_metas", object{{"symbol", "../"}}), "[]");
}

// The last number of a liquidation row is price times size: 100 × 20 = 2000 and 101 × 10 = 1010.
// From 1500 on, the row at 1000 drops out.
TEST_F(SeriesCommands, LiquidationsAndFunding) {
  auto& market = *rig.hub().store();
  market.insert_liquidation(1000, "BTCUSDT", 1, 100, 20);
  market.insert_liquidation(2000, "BTCUSDT", 0, 101, 10);
  EXPECT_EQ(call("liquidations", object{{"symbol", "BTCUSDT"}, {"from", 0}}),
            R"({"rows":[[1000,1,100.0,20.0,2000.0],[2000,0,101.0,10.0,1010.0]]})");
  EXPECT_EQ(call("liquidations", object{{"symbol", "BTCUSDT"}, {"from", 1500}}), R"({"rows":[[2000,0,101.0,10.0,1010.0]]})");
  EXPECT_EQ(call("liquidations", object{{"symbol", "ETHUSDT"}, {"from", 0}}), R"({"rows":[]})");
  market.save_funding({.ts = 5000, .exchange = VenueId::bybit, .symbol = "BTCUSDT", .rate = 0.0001, .interval_h = 8});
  const auto funding = value("funding_series", object{{"symbol", "BTCUSDT"}, {"from", 0}}).as_array();
  ASSERT_EQ(funding.size(), 1U);
  EXPECT_EQ(funding.at(0).at("exchange"), "bybit");
  // Digits in a text are not converted: a time must come as a JSON number.
  EXPECT_EQ(call("funding_series", object{{"symbol", "BTCUSDT"}, {"from", "0"}}),
            "error: invalid args `from` for command `funding_series`: invalid type: string \"0\", expected i64");
}

TEST_F(SeriesCommands, OpenInterestIsCleanedUnlessAskedNotTo) {
  // The 24 samples lie five minutes apart and cover the two hours before start_ms, the last one
  // five minutes before it.
  const std::int64_t first = start_ms - 24 * 300000;
  for (std::int64_t n = 0; n < 24; ++n) {
    // One sample jumps from 100 to 150 and the next is back at 100. The cleaned series must show
    // 100 at this place and the raw one 150.
    const double base = n == 10 ? 150 : 100;
    rig.hub().store()->save_oi({.ts = first + n * 300000, .exchange = VenueId::binance, .symbol = "BTCUSDT",
                                .usd = base * 10, .base = base});
  }
  // A null passed here leaves the key out of the payload. That is why the explicit null, which
  // must also mean cleaned, is written out separately below.
  const auto args = [&](boost::json::value clean) {
    object payload{{"symbol", "BTCUSDT"}, {"from", first}};
    if (!clean.is_null()) {
      payload["clean"] = clean;
    }
    return payload;
  };
  const auto absent = call("oi_series", args(nullptr));
  EXPECT_EQ(absent, call("oi_series", args(true)));
  EXPECT_EQ(absent, call("oi_series", object{{"symbol", "BTCUSDT"}, {"from", first}, {"clean", nullptr}}));
  const auto raw = value("oi_series", args(false));
  EXPECT_EQ(raw.at(10).at("base"), boost::json::value(150.0));
  EXPECT_EQ(boost::json::parse(absent).at(10).at("base"), boost::json::value(100.0));
  EXPECT_EQ(call("oi_series", object{{"symbol", "BTCUSDT"}, {"from", first}, {"clean", 1}}),
            "error: invalid args `clean` for command `oi_series`: invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace kestrune::commands
