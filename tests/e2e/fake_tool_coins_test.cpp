// The tool coins as the program's own readers take them: the analyzer's scan of every coin's minute candles
// finds MOVEUSDT's one rise and nothing else, the aggregate trades page on by time and by id without a gap,
// and the market scan's reads see the squeeze, the funding and the volume spike. Off by default.
#include "e2e/fake_exchanges/tool_coins.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analyzer/binance_rows.hpp"
#include "analyzer/detect.hpp"
#include "e2e/fake_exchanges/binance_tools_fake.hpp"
#include "tools/analysis_branches.hpp"
#include "tools/scan_check.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::int64_t one_minute_ms = 60'000;
// The value is a whole number of UTC days, 20428 times 86,400,000 ms, so it lies on both the
// minute and the day grid.
constexpr std::int64_t fakes_start_ms = 1'764'979'200'000;  // the fakes' start, 6 December 2025
// All requests are answered as of this fixed moment, 00:05 UTC, so the results don't depend on the
// real clock.
constexpr std::int64_t asked_at_ms = fakes_start_ms + 5 * one_minute_ms;

// Switches the tool coins on before each test and off again after it. The switch outlives the
// fixture object, so a test that left it on would break OffByDefault when both run in one process.
class ToolCoinsTest : public ::testing::Test {
protected:
  ToolCoinsTest() { start_tool_coins(true, fakes_start_ms); }
  ~ToolCoinsTest() override { start_tool_coins(false, 0); }

  // Calls the fake's handler directly, with no server or socket. A request it doesn't take is
  // recorded as a failure and gives a JSON null; a fatal ASSERT can't be used here because the
  // function returns a value.
  static boost::json::value get(std::string path, std::map<std::string, std::string, std::less<>> query) {
    RestAsk ask{.method = "GET", .host = "fapi.binance.com", .path = std::move(path), .query = std::move(query), .now_ms = asked_at_ms};
    const auto body = binance_tools_rest(ask);
    EXPECT_TRUE(body.has_value()) << ask.path;
    return body ? boost::json::parse(*body) : boost::json::value();
  }

  // Pages of 1000 from the start, as the analyzer's scan asks for them.
  static std::vector<analyzer::Kline> minute_klines(std::string_view symbol, std::int64_t from_ms) {
    std::vector<analyzer::Kline> klines;
    // No end time is sent, so the last page runs up to the candle opening at asked_at_ms. Two days
    // take three pages, of 1000, 1000 and 881 rows.
    for (auto cursor = from_ms; cursor < asked_at_ms;) {
      const auto page = get("/fapi/v1/klines", {{"symbol", std::string(symbol)}, {"interval", "1m"},
                                                {"startTime", std::to_string(cursor)}, {"limit", "1000"}});
      const auto rows = analyzer::collect_klines(page.as_array());
      // Without rows the cursor could not advance and the loop would not end.
      if (rows.empty()) {
        break;
      }
      klines.insert(klines.end(), rows.begin(), rows.end());
      // Starting one minute after the last open time keeps that candle from being read twice.
      cursor = rows.back().open_time + one_minute_ms;
    }
    return klines;
  }
};

// Uses plain TEST, since the fixture would switch the coins on.
TEST(ToolCoins, OffByDefault) {
  EXPECT_TRUE(served_tool_coins().empty());
  EXPECT_EQ(tool_symbol_infos(""), "");
  EXPECT_EQ(binance_tools_rest({.host = "fapi.binance.com", .path = "/fapi/v1/klines",
                                .query = {{"symbol", "MOVEUSDT"}, {"interval", "1m"}}, .now_ms = asked_at_ms}),
            std::nullopt);
}

TEST_F(ToolCoinsTest, TheScanOfTwoDaysFindsOnlyTheScriptedMove) {
  const auto from = asked_at_ms - 2 * 86'400'000;
  for (const auto& coin : served_tool_coins()) {
    SCOPED_TRACE(coin.symbol);
    const auto klines = minute_klines(coin.symbol, from);
    // Both ends count: 2880 minutes lie between from and asked_at_ms, and the candle just opening
    // at asked_at_ms makes 2881.
    EXPECT_EQ(klines.size(), 2 * 1440u + 1);
    const auto moves = analyzer::find_moves(klines, 5, 15);
    if (!coin.moves) {
      EXPECT_TRUE(moves.empty());
      continue;
    }
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].dir, 0);
    // The detector may place the start up to ten minutes to either side of the scripted one.
    EXPECT_NEAR(static_cast<double>(moves[0].start - move_start_ms()), 0, 10.0 * one_minute_ms);
    EXPECT_GE(moves[0].pct, move_pct - quiet_pct);
  }
  EXPECT_EQ(move_start_ms(), fakes_start_ms / one_minute_ms * one_minute_ms - move_before_start_ms);
}

// A time slice, then on by id from its last trade: the next id follows at once, with no trade twice.
TEST_F(ToolCoinsTest, AggregateTradesPageByTimeAndById) {
  // The hour asked for begins 30 minutes before the move, so it holds quiet minutes as well as the
  // move's start.
  const auto from = move_start_ms() - 30 * one_minute_ms;
  const auto first = get("/fapi/v1/aggTrades", {{"symbol", "MOVEUSDT"}, {"startTime", std::to_string(from)},
                                                {"endTime", std::to_string(from + 3'600'000 - 1)}, {"limit", "1000"}});
  const auto& rows = first.as_array();
  // The whole hour must fit the limit of 1000: 16 trades a minute make 960, while 17 would make
  // 1020.
  ASSERT_EQ(rows.size(), 60u * trades_per_minute);
  EXPECT_EQ(rows.front().at("T").as_int64(), from);
  const auto last_id = rows.back().at("a").as_int64();
  const auto next = get("/fapi/v1/aggTrades", {{"symbol", "MOVEUSDT"}, {"fromId", std::to_string(last_id + 1)}, {"limit", "1000"}});
  ASSERT_FALSE(next.as_array().empty());
  EXPECT_EQ(next.as_array().front().at("a").as_int64(), last_id + 1);
  // The first slice ended one millisecond before this time, so the trade following by id opens the
  // next hour.
  EXPECT_EQ(next.as_array().front().at("T").as_int64(), from + 3'600'000);
  EXPECT_LE(next.as_array().back().at("T").as_int64(), asked_at_ms);
  // The move's minutes are bought.
  const auto during = get("/fapi/v1/aggTrades", {{"symbol", "MOVEUSDT"}, {"startTime", std::to_string(move_start_ms())},
                                                 {"endTime", std::to_string(move_start_ms() + one_minute_ms - 1)}});
  for (const auto& trade : during.as_array()) {
    // In Binance's trades m means the buyer was the maker, so false marks a taker's buy.
    EXPECT_FALSE(trade.at("m").as_bool());
  }
}

TEST_F(ToolCoinsTest, WhatTheMarketScanReads) {
  const auto ratio = [&](std::string_view series, std::string_view symbol) {
    return tools::read_ratio(get(fmt::format("/futures/data/{}", series),
                                   {{"symbol", std::string(symbol)}, {"period", "5m"}, {"limit", "1"}}));
  };
  EXPECT_EQ(ratio("globalLongShortAccountRatio", "SQZUSDT"), 0.75);
  EXPECT_EQ(ratio("topLongShortPositionRatio", "SQZUSDT"), 1.25);
  EXPECT_EQ(ratio("globalLongShortAccountRatio", "FUNDUSDT"), 1);
  const auto daily = get("/fapi/v1/klines", {{"symbol", "SPIKEUSDT"}, {"interval", "1d"}, {"limit", "8"}});
  const auto volumes = tools::daily_quote_volumes(daily);
  // Eight days are asked for and seven volumes come back.
  ASSERT_EQ(volumes.size(), 7u);
  EXPECT_NEAR(volumes.front(), 20'000'000, 1);
  // The rows come as bare comma-separated objects, so brackets are added to parse them as an
  // array. The lookups below depend on FUNDUSDT being the third row.
  const auto premium = boost::json::parse("[" + tool_premium_rows(asked_at_ms) + "]");
  EXPECT_EQ(premium.at(2).at("symbol").as_string(), "FUNDUSDT");
  EXPECT_EQ(premium.at(2).at("lastFundingRate").as_string(), "0.00150000");
  const auto infos = boost::json::parse("[" + tool_symbol_infos("") + "]");
  ASSERT_EQ(infos.as_array().size(), std::size(tool_coins));
  EXPECT_EQ(boost::json::parse("[" + tool_symbol_infos("XAUUSDT") + "]").at(0).at("contractType").as_string(),
            "TRADIFI_PERPETUAL");
}

}  // namespace
}  // namespace kestrune::e2e
