/*
 * Checks how ticker and funding updates merge into one board entry per symbol, and how the board
 * becomes JSON rows. Either kind of update can create the entry, and each then changes just its
 * own fields. Rows are built for a given time, which decides which entries are still fresh enough
 * to show.
 */
#include "feeds/market_board.hpp"

#include <limits>

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::feeds {
namespace {

constexpr std::int64_t board_now = 1'700'000'000'000;

TEST(MarketBoard, TickerAndFundingUpdatesKeepTheirOwnFields) {
  MarketBoard board;
  apply_ticker(board, "ZEROUSDT", 0, 1, 2, board_now);
  apply_ticker(board, "NANUSDT", std::numeric_limits<double>::quiet_NaN(), 1, 2, board_now);
  EXPECT_TRUE(board.ticks.empty()) << "a priceless ticker makes no entry";
  // The price here is valid, so it is the symbol that gets these refused: lower case, punctuation,
  // empty, or too long at 34 characters.
  for (const auto* odd : {"btcusdt", "BTC-USDT", "BTCUSDT&limit=1", "", "A123456789012345678901234567890123"}) {
    apply_ticker(board, odd, 1, 0, 1, board_now);
    apply_funding(board, odd, 0.1, 1, board_now);
  }
  EXPECT_TRUE(board.ticks.empty()) << "only plain symbols are taken";

  apply_funding(board, "BTCUSDT", 0.0001, 42, board_now - 5);
  EXPECT_EQ(board.ticks.at("BTCUSDT").ts, board_now - 5);
  EXPECT_EQ(board.ticks.at("BTCUSDT").price, 0) << "known from funding only";
  apply_ticker(board, "BTCUSDT", 100, 1.5, 9e6, board_now);
  apply_funding(board, "BTCUSDT", 0.0002, 43, board_now + 99);
  // A ticker with price 0 is dropped whole: neither its 7s nor its later time may reach the entry.
  apply_ticker(board, "BTCUSDT", 0, 7, 7, board_now + 100);
  const auto& tick = board.ticks.at("BTCUSDT");
  EXPECT_EQ(tick.price, 100);
  EXPECT_EQ(tick.chg24_pct, 1.5);
  EXPECT_EQ(tick.vol24_usd, 9e6);
  EXPECT_EQ(tick.funding, 0.0002);
  EXPECT_EQ(tick.next_funding, 43);
  EXPECT_EQ(tick.ts, board_now) << "funding moves the time only of an entry that has none";
}

TEST(MarketBoard, BoardRowsAreFreshTicksBySymbolWithIntervalsAndClasses) {
  MarketBoard board;
  // One millisecond inside the ten-minute limit, so it is shown; OLDUSDT, at exactly 600000 ms, is
  // not.
  apply_ticker(board, "XRPUSDT", 0.5, -2, 1e6, board_now - 599999);
  apply_ticker(board, "BTCUSDT", 100, 1, 2e9, board_now);
  apply_ticker(board, "OLDUSDT", 1, 0, 1, board_now - 600000);
  // JSON has no infinity, so the change is written as null and the row stays.
  apply_ticker(board, "US500USDT", 5000, std::numeric_limits<double>::infinity(), 3e6, board_now);
  apply_funding(board, "BTCUSDT", 0.0001, board_now + 1000, board_now);
  // Fresh, but without a price, so it gets no row.
  apply_funding(board, "ONLYFUNDUSDT", 0.01, board_now + 1000, board_now);
  board.funding_hours = {{"XRPUSDT", 4.0}};
  board.tradfi = {"US500USDT"};
  EXPECT_EQ(boost::json::serialize(build_market_board(board, board_now)),
            R"({"ts":1700000000000,"rows":[["BTCUSDT",1E2,1E0,2E9,1E-4,1700000001000,8E0,false],)"
            R"(["US500USDT",5E3,null,3E6,0E0,0,8E0,true],["XRPUSDT",5E-1,-2E0,1E6,0E0,0,4E0,false]]})");
  // write_json puts rows ahead of ts, although the object is built with ts first.
  EXPECT_EQ(types::write_json(build_market_board(MarketBoard{}, board_now)), R"({"rows":[],"ts":1700000000000})");
}

}  // namespace
}  // namespace kestrune::feeds
