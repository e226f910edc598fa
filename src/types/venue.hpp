// Venues, their markets and the source numbers that name one market of one venue.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::types {

// Always in this order: the value is the venue index used in source numbers and masks.
enum class VenueId : std::uint8_t { binance, bybit, okx, bitget, gate, mexc, htx, kucoin };

inline constexpr std::size_t venue_count = 8;
inline constexpr std::array<VenueId, venue_count> all_venues{VenueId::binance, VenueId::bybit, VenueId::okx,
                                                             VenueId::bitget,  VenueId::gate,  VenueId::mexc,
                                                             VenueId::htx,     VenueId::kucoin};

// Lower-case name as records write it into "exchange"; a value outside the table reads as binance.
std::string_view venue_name(VenueId venue);

// Capitalised name as log lines print it: "Binance", "Okx"; a value outside the table reads as Binance.
std::string_view venue_log_name(VenueId venue);

// "spot" or "perp", as texts and log lines name a market.
constexpr std::string_view market_text(bool spot) { return spot ? "spot" : "perp"; }

// One market of one venue: venue index * 2, plus 1 for spot. 0 is Binance perp, 15 KuCoin spot.
using SourceId = std::uint8_t;

constexpr SourceId source_id(VenueId venue, bool spot) {
  return static_cast<SourceId>(static_cast<unsigned>(venue) * 2 + (spot ? 1 : 0));
}

// "{venue}:{market}", e.g. "bybit:spot"; a number above 15 names binance.
std::string source_label(SourceId source);

// Venue-and-market masks: bit n selects source n. They travel in 32 bits; bits 16 to 31 select nothing.
inline constexpr std::uint32_t perp_mask = 0x5555;  // 21845, every even bit
inline constexpr std::uint32_t spot_mask = 0xAAAA;  // 43690, every odd bit
inline constexpr std::uint32_t all_mask = 0xFFFF;   // 65535

constexpr bool mask_selects(std::uint32_t mask, SourceId source) {
  return source < 16 && ((mask >> source) & 1U) != 0;
}

}  // namespace kestrune::types
