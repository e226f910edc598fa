// What the program knows of each venue's markets without asking its adapter: one row per venue, in venue
// order. Code outside adapters/ reads a venue's differences here instead of comparing venue ids, and the
// adapters answer from it what they would otherwise each restate.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "types/checked_math.hpp"
#include "types/venue.hpp"

namespace kestrune::adapters {

// How a venue writes the identity of one trade.
enum class TradeIdKind : std::uint8_t {
  integer,  // a whole number (or its decimal digits as text), rising with each trade: a resume cursor
  text,     // a text, known by its hash; says nothing of order
  none,     // no id at all: the trade is known by its time, price, size and side
};

// The member of each road's trade rows that names a trade. Both roads must give the same value for the
// same trade, or a trade met on both would be stored twice.
struct TradeIdentity {
  std::string_view rest;    // in a row of the REST trade history
  std::string_view stream;  // in a row of a stream trade message
  TradeIdKind kind = TradeIdKind::none;
};

struct MarketTraits {
  bool served = false;  // whether the venue has this market here
  TradeIdentity trade_id;
  bool pages_by_id = false;  // whether its REST trade history pages by trade id (a backfill may walk ids)
};

struct VenueTraits {
  types::VenueId venue;
  MarketTraits perp;
  MarketTraits spot;
};

inline constexpr std::array<VenueTraits, types::venue_count> venue_table{{
    // aggTrades rows and aggTrade events: the aggregate trade id "a".
    {types::VenueId::binance, {true, {"a", "a", TradeIdKind::integer}, true},
     {true, {"a", "a", TradeIdKind::integer}, true}},
    // recent-trade "execId" and publicTrade "i": a UUID on the linear market, digits on spot, both texts.
    {types::VenueId::bybit, {true, {"execId", "i", TradeIdKind::text}, false},
     {true, {"execId", "i", TradeIdKind::text}, false}},
    {types::VenueId::okx, {true, {"tradeId", "tradeId", TradeIdKind::integer}, true},
     {true, {"tradeId", "tradeId", TradeIdKind::integer}, true}},
    {types::VenueId::bitget, {true, {"tradeId", "tradeId", TradeIdKind::integer}, true},
     {true, {"tradeId", "tradeId", TradeIdKind::integer}, true}},
    // A text on spot REST, a number in the stream.
    {types::VenueId::gate, {true, {"id", "id", TradeIdKind::integer}, true},
     {true, {"id", "id", TradeIdKind::integer}, true}},
    // Contract deals carry no id on either road; spot is not served.
    {types::VenueId::mexc, {true, {"", "", TradeIdKind::none}, false}, {false, {"", "", TradeIdKind::none}, false}},
    // Swap rows share "id". Spot rows carry "id" too, but as a float past 2^64 (1.37e+26); the id that
    // fits is "trade-id" in the history and "tradeId" in the stream.
    {types::VenueId::htx, {true, {"id", "id", TradeIdKind::integer}, false},
     {true, {"trade-id", "tradeId", TradeIdKind::integer}, false}},
    // Spot history rows carry no "tradeId", only the "sequence" that the match messages carry too. Futures
    // rows and executions both carry "tradeId", which names the trade, while the executions' "sequence"
    // numbers the pushes.
    {types::VenueId::kucoin, {true, {"tradeId", "tradeId", TradeIdKind::text}, false},
     {true, {"sequence", "sequence", TradeIdKind::integer}, false}},
}};

static_assert(
    [] {
      for (std::size_t index = 0; index < venue_table.size(); ++index) {
        if (venue_table[index].venue != static_cast<types::VenueId>(index)) {
          return false;
        }
      }
      return true;
    }(),
    "the venue table lists the venues in venue order");

constexpr const VenueTraits& venue_traits(types::VenueId venue) {
  const auto index = static_cast<std::size_t>(venue);
  return venue_table[index < venue_table.size() ? index : 0];
}

constexpr const MarketTraits& market_traits(types::VenueId venue, bool spot) {
  const auto& row = venue_traits(venue);
  return spot ? row.spot : row.perp;
}

constexpr const TradeIdentity& trade_identity(types::VenueId venue, bool spot) {
  return market_traits(venue, spot).trade_id;
}

// Whether a trade's id may resume the market's history: ids that rise with each trade.
constexpr bool ids_resume(types::VenueId venue, bool spot) {
  return trade_identity(venue, spot).kind == TradeIdKind::integer;
}

// The first id a resume asks the market for after `last_id`, the last one held: 0 (none) when nothing is
// held or the market's ids do not rise (hashes of texts); the largest id stays the largest.
constexpr std::int64_t resume_from_id(types::VenueId venue, bool spot, std::int64_t last_id) {
  return last_id > 0 && ids_resume(venue, spot) ? types::sat_add(last_id, 1) : 0;
}

}  // namespace kestrune::adapters
