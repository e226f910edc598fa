#include "types/venue.hpp"

#include <fmt/format.h>

namespace kestrune::types {
namespace {

constexpr std::array<std::string_view, venue_count> venue_names{"binance", "bybit", "okx",  "bitget",
                                                                "gate",    "mexc",  "htx", "kucoin"};
constexpr std::array<std::string_view, venue_count> venue_log_names{"Binance", "Bybit", "Okx",  "Bitget",
                                                                    "Gate",    "Mexc",  "Htx", "Kucoin"};
constexpr SourceId last_source = 15;

}  // namespace

std::string_view venue_name(VenueId venue) {
  const auto index = static_cast<std::size_t>(venue);
  return index < venue_count ? venue_names[index] : venue_names[0];
}

std::string_view venue_log_name(VenueId venue) {
  const auto index = static_cast<std::size_t>(venue);
  return index < venue_count ? venue_log_names[index] : venue_log_names[0];
}

std::string source_label(SourceId source) {
  const auto venue = source > last_source ? VenueId::binance : static_cast<VenueId>(source >> 1);
  return fmt::format("{}:{}", venue_name(venue), market_text((source & 1U) != 0));
}

}  // namespace kestrune::types
