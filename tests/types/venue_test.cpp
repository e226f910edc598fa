#include "types/venue.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(SourceLabel, Table) {
  struct Case {
    SourceId source;
    std::string_view want;
  };
  const Case cases[] = {
      {0, "binance:perp"}, {1, "binance:spot"}, {2, "bybit:perp"}, {3, "bybit:spot"},
      {14, "kucoin:perp"}, {15, "kucoin:spot"},
      {16, "binance:perp"},  // beyond the sixteen sources: the venue falls back, the market bit still counts
      {255, "binance:spot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(source_label(c.source), c.want);
  }
}

TEST(VenueName, EveryVenueAndFallback) {
  const std::string_view names[] = {"binance", "bybit", "okx", "bitget", "gate", "mexc", "htx", "kucoin"};
  for (std::size_t index = 0; index < venue_count; ++index) {
    EXPECT_EQ(venue_name(all_venues[index]), names[index]);
    EXPECT_EQ(static_cast<std::size_t>(all_venues[index]), index);
  }
  EXPECT_EQ(venue_name(static_cast<VenueId>(8)), "binance");
  EXPECT_EQ(venue_name(static_cast<VenueId>(200)), "binance");
}

// Indices outside the table, from stored rows or bad sources, read as the first venue; the roles the rest of the
// program asks for by field land where the callers expect them.
TEST(VenueTable, LookupsAndRoles) {
  EXPECT_EQ(venue_at(7), VenueId::kucoin);
  EXPECT_EQ(venue_at(8), VenueId::binance);
  EXPECT_EQ(venue_at(-1), VenueId::binance);
  EXPECT_EQ(venue_info(static_cast<VenueId>(200)).name, "binance");
  EXPECT_EQ(venue_info(VenueId::okx).log_name, "Okx");
  std::vector<VenueId> candidates;
  for (const auto& row : venue_table) {
    if (row.primary_candidate) {
      candidates.push_back(row.id);
    }
  }
  EXPECT_EQ(candidates, (std::vector{VenueId::binance, VenueId::bybit, VenueId::okx}));
  EXPECT_EQ(venue_with(&VenueInfo::primary_candidate), VenueId::binance);
  EXPECT_EQ(venue_with(&VenueInfo::history_source), VenueId::binance);
  EXPECT_FALSE(venue_info(VenueId::bybit).gap_ids_contiguous);
}

// The market masks must be exactly the even, odd and all bits of the sixteen source numbers.
TEST(Mask, MarketMasksSelectTheirSources) {
  EXPECT_EQ(perp_mask, 21845U);
  EXPECT_EQ(spot_mask, 43690U);
  EXPECT_EQ(all_mask, 65535U);
  for (const auto venue : all_venues) {
    const auto perp = source_id(venue, /*spot=*/false);
    const auto spot = source_id(venue, /*spot=*/true);
    EXPECT_EQ(spot, perp + 1);
    EXPECT_TRUE(mask_selects(perp_mask, perp));
    EXPECT_FALSE(mask_selects(perp_mask, spot));
    EXPECT_TRUE(mask_selects(spot_mask, spot));
    EXPECT_FALSE(mask_selects(spot_mask, perp));
    EXPECT_TRUE(mask_selects(all_mask, perp) && mask_selects(all_mask, spot));
  }
  EXPECT_EQ(source_id(VenueId::kucoin, true), 15);
  EXPECT_FALSE(mask_selects(0xFFFFFFFFU, 16));  // bits 16 to 31 select nothing
  EXPECT_FALSE(mask_selects(65536U, 0));
}

}  // namespace
}  // namespace kestrune::types
