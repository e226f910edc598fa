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

// One row of the venue table: the venue's names and what the rest of the program must know of its
// differences; everything else about a venue (its messages, URLs, rows) lives in its adapter.
struct VenueInfo {
  VenueId id{};
  std::string_view name;      // lower case, as records write it into "exchange"
  std::string_view log_name;  // capitalised, as log lines print it
  // May become a symbol's primary venue; the candidates are tried in table order.
  bool primary_candidate = false;
  // Its REST trade history is complete: the seed of a new symbol, the heals and the chart's history loads
  // read it, and a backfill from it covers its hole.
  bool history_source = false;
  // Its trade ids follow each other without holes: a jump in live ids is a gap, and a backfill may page
  // the hole by id.
  bool gap_ids_contiguous = false;
  // Its spot market's volume travels beside the primary market's prices (the "flow" event, the candles).
  bool spot_volume_source = false;
  // Its open interest is read live every 5 s and stored from its 5-minute history alone, whose level shifts
  // the store smooths out.
  bool oi_history_source = false;
  // It publishes the long/short ratios of its accounts and top traders.
  bool positioning_source = false;
  // Its answers report the request weight used, which the limiter keeps in a per-minute window.
  bool reports_used_weight = false;
};

inline constexpr std::array<VenueInfo, venue_count> venue_table{{
    {.id = VenueId::binance,
     .name = "binance",
     .log_name = "Binance",
     .primary_candidate = true,
     .history_source = true,
     .gap_ids_contiguous = true,
     .spot_volume_source = true,
     .oi_history_source = true,
     .positioning_source = true,
     .reports_used_weight = true},
    {.id = VenueId::bybit, .name = "bybit", .log_name = "Bybit", .primary_candidate = true},
    {.id = VenueId::okx, .name = "okx", .log_name = "Okx", .primary_candidate = true},
    {.id = VenueId::bitget, .name = "bitget", .log_name = "Bitget"},
    {.id = VenueId::gate, .name = "gate", .log_name = "Gate"},
    {.id = VenueId::mexc, .name = "mexc", .log_name = "Mexc"},
    {.id = VenueId::htx, .name = "htx", .log_name = "Htx"},
    {.id = VenueId::kucoin, .name = "kucoin", .log_name = "Kucoin"},
}};

// The venue of an index; one outside the table reads as the table's first, binance.
constexpr VenueId venue_at(std::int64_t index) {
  return index >= 0 && index < static_cast<std::int64_t>(venue_count) ? static_cast<VenueId>(index)
                                                                      : venue_table.front().id;
}

// The venue's row; a value outside the table reads as the first row.
constexpr const VenueInfo& venue_info(VenueId venue) {
  return venue_table[static_cast<std::size_t>(venue_at(static_cast<std::int64_t>(venue)))];
}

// The first venue of the table whose `field` is set.
constexpr VenueId venue_with(bool VenueInfo::*field) {
  for (const auto& row : venue_table) {
    if (row.*field) {
      return row.id;
    }
  }
  return venue_table.front().id;
}

// Rows in enum order, and one venue for each role that a single venue plays.
constexpr bool venue_table_sound() {
  for (std::size_t index = 0; index < venue_count; ++index) {
    if (static_cast<std::size_t>(venue_table[index].id) != index) {
      return false;
    }
  }
  for (const auto field : {&VenueInfo::history_source, &VenueInfo::spot_volume_source, &VenueInfo::oi_history_source,
                           &VenueInfo::positioning_source, &VenueInfo::reports_used_weight}) {
    int count = 0;
    for (const auto& row : venue_table) {
      count += row.*field ? 1 : 0;
    }
    if (count != 1) {
      return false;
    }
  }
  return true;
}
static_assert(venue_table_sound());

inline constexpr std::array<VenueId, venue_count> all_venues = [] {
  std::array<VenueId, venue_count> ids{};
  for (std::size_t index = 0; index < venue_count; ++index) {
    ids[index] = venue_table[index].id;
  }
  return ids;
}();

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
