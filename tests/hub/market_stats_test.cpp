/*
 * Checks a store of the latest funding, open interest and positioning figures, fed by the note
 * calls and read back per symbol. The first test covers the join of funding with open interest,
 * the second the plain lookups, and each starts from an empty MarketStats of its own.
 */
#include "hub/market_stats.hpp"

#include <gtest/gtest.h>

namespace kestrune::hub {
namespace {

using types::VenueId;

// Every venue with funding for the symbol, in venue order, each with its own open interest or 0.
TEST(MarketStats, FundingJoinsEachVenuesOpenInterest) {
  MarketStats stats;
  EXPECT_TRUE(stats.funding_with_oi("BTCUSDT").empty());
  // Okx is noted before binance, so the expected list, with binance first, shows that arrival
  // order does not decide the result.
  stats.note_funding("BTCUSDT", VenueId::okx, {.rate = 0.0003, .interval_h = 8});
  stats.note_funding("BTCUSDT", VenueId::binance, {.rate = 0.0001, .interval_h = 8});
  stats.note_funding("ETHUSDT", VenueId::binance, {.rate = 0.0009, .interval_h = 4});
  stats.note_oi("BTCUSDT", VenueId::binance, {.usd = 5e9});
  // Bybit has open interest but no funding, so it gets no row: funding alone decides which venues
  // appear.
  stats.note_oi("BTCUSDT", VenueId::bybit, {.usd = 2e9});
  EXPECT_EQ(stats.funding_with_oi("BTCUSDT"),
            (std::vector<FundingWithOi>{{0.0001, 8, 5e9}, {0.0003, 8, 0}}));
  // A later point replaces the venue's last one.
  stats.note_funding("BTCUSDT", VenueId::binance, {.rate = -0.0002, .interval_h = 4});
  stats.note_oi("BTCUSDT", VenueId::okx, {.usd = 1e9});
  EXPECT_EQ(stats.funding_with_oi("BTCUSDT"),
            (std::vector<FundingWithOi>{{-0.0002, 4, 5e9}, {0.0003, 8, 1e9}}));
  // The 0 shows that binance's 5e9 for BTCUSDT does not leak into another symbol.
  EXPECT_EQ(stats.funding_with_oi("ETHUSDT"), (std::vector<FundingWithOi>{{0.0009, 4, 0}}));
}

TEST(MarketStats, TheLatestPointsAreKeptPerSymbolAndVenue) {
  MarketStats stats;
  EXPECT_EQ(stats.latest_oi("BTCUSDT", VenueId::binance), std::nullopt);
  stats.note_oi("BTCUSDT", VenueId::binance, {.ts = 1, .usd = 10});
  stats.note_oi("BTCUSDT", VenueId::binance, {.ts = 2, .usd = 20});
  stats.note_oi("BTCUSDT", VenueId::bybit, {.ts = 3, .usd = 30});
  // Stops the test on an empty result, since the next line dereferences it.
  ASSERT_TRUE(stats.latest_oi("BTCUSDT", VenueId::binance));
  EXPECT_EQ(stats.latest_oi("BTCUSDT", VenueId::binance)->usd, 20);
  EXPECT_EQ(stats.latest_oi("BTCUSDT", VenueId::bybit)->ts, 3);
  EXPECT_EQ(stats.latest_oi("ETHUSDT", VenueId::binance), std::nullopt);

  EXPECT_EQ(stats.latest_positioning("BTCUSDT"), std::nullopt);
  stats.note_positioning("BTCUSDT", {.ts = 1, .gls = 1.5});
  stats.note_positioning("BTCUSDT", {.ts = 2, .gls = 0.8});
  EXPECT_EQ(stats.latest_positioning("BTCUSDT"), (types::PositioningPoint{.ts = 2, .gls = 0.8}));
  EXPECT_EQ(stats.latest_positioning("ETHUSDT"), std::nullopt);
}

}  // namespace
}  // namespace kestrune::hub
