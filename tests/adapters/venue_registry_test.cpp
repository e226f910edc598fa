/*
 * Checks the list that venue_registry builds and how adapter_for searches a list: the built one
 * must line up with the VenueId values, while a search must go by the venue, not by position.
 */
#include "adapters/venue_registry.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "fakes/fake_venue.hpp"
#include "fakes/recording_rest.hpp"

namespace kestrune::adapters::venue_registry_test {
namespace {

using types::VenueId;

TEST(VenueRegistry, HoldsOneAdapterPerVenueInOrder) {
  const auto adapters = venue_registry(std::make_shared<fakes::RecordingRest>());
  ASSERT_FALSE(adapters.empty());
  for (std::size_t index = 0; index < adapters.size(); ++index) {
    // The id as a number must equal the position, so a gap, a duplicate or a swapped pair fails
    // here.
    EXPECT_EQ(static_cast<std::size_t>(adapters[index]->venue()), index);
    EXPECT_GE(adapters[index]->stream_chunk(), 1U);
  }
  const auto binance = adapter_for(adapters, VenueId::binance);
  EXPECT_EQ(binance, adapters[0]);
  EXPECT_EQ(binance->stream_chunk(), 200U);
  EXPECT_TRUE(binance->serves_market(true) && binance->serves_market(false));
  EXPECT_TRUE(binance->pages_by_id(false));
  EXPECT_EQ(binance->native_symbol(true, "BTCUSDT"), "BTCUSDT");
}

TEST(VenueRegistry, LookupFindsAnyOrderAndRefusesAMissingVenue) {
  // The venue looked up stands second, so a lookup that returned the first entry would fail.
  const VenueList adapters{std::make_shared<fakes::FakeVenue>(VenueId::mexc, 50),
                           std::make_shared<fakes::FakeVenue>(VenueId::okx, 50)};
  EXPECT_EQ(adapter_for(adapters, VenueId::okx), adapters[1]);
  EXPECT_THROW((void)adapter_for(adapters, VenueId::htx), std::logic_error);
}

}  // namespace
}  // namespace kestrune::adapters::venue_registry_test
