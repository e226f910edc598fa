/*
 * Checks that lost trades are merged into one window per symbol, venue and spot flag, each holding
 * the lowest and highest time and id, and that taking the windows empties the store.
 */
#include "store/lost_windows.hpp"

#include <gtest/gtest.h>

namespace kestrune::store {
namespace {

using types::VenueId;

types::Trade trade(std::string symbol, VenueId venue, bool spot, std::int64_t ts, std::int64_t id) {
  return {.symbol = std::move(symbol), .px = 1, .sz = 1, .ts = ts, .id = id, .spot = spot, .venue = venue};
}

// Each symbol and source gets the span of its own lost trades, in whatever order they were lost.
TEST(LostWindows, EachSourceKeepsTheSpanOfItsLostTrades) {
  LostWindows windows;
  windows.note(std::vector{trade("BTCUSDT", VenueId::binance, false, 500, 50),
                           trade("BTCUSDT", VenueId::binance, true, 510, 7),
                           trade("ETHUSDT", VenueId::binance, false, 520, 60)});
  // Widens the window left by the first batch on both sides: 500 becomes 300 to 900, and id 50
  // becomes 30 to 90, while 600 lies inside and changes nothing.
  windows.note(std::vector{trade("BTCUSDT", VenueId::binance, false, 300, 30),
                           trade("BTCUSDT", VenueId::binance, false, 900, 90),
                           trade("BTCUSDT", VenueId::binance, false, 600, 60)});
  // The vector comparison also fixes the order: by symbol, with the non-spot window before the
  // spot one.
  EXPECT_EQ(windows.take(),
            (std::vector<LostWindow>{{"BTCUSDT", VenueId::binance, false, 300, 900, 30, 90},
                                     {"BTCUSDT", VenueId::binance, true, 510, 510, 7, 7},
                                     {"ETHUSDT", VenueId::binance, false, 520, 520, 60, 60}}));
  EXPECT_TRUE(windows.take().empty());
}

}  // namespace
}  // namespace kestrune::store
