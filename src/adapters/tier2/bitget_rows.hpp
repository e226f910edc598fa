// Bitget v2 REST answers turned into records, leniently: the rows sit under "data", Bitget writes numbers
// as texts, and a missing or unreadable value reads as 0.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "adapters/trade_rows.hpp"
#include "types/market_records.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// Bitget's trade rows, in REST fills and stream pushes alike; sizes are in base units on both markets.
inline constexpr TradeRowKeys bitget_trade_keys =
    with_trade_id({.side = "side", .price = "price", .size = "size", .ts = "ts"}, types::VenueId::bitget, false);
static_assert(roads_name_id_alike(types::VenueId::bitget, false) && roads_name_id_alike(types::VenueId::bitget, true) &&
              trade_identity(types::VenueId::bitget, true).rest == bitget_trade_keys.id);

// Bitget funds every eight hours, on the UTC clock's multiples of eight hours.
inline constexpr std::int64_t bitget_funding_period_ms = 28'800'000;

// The first symbol listed. Spot: the tick and lot from their decimal counts; perpetual: the tick from
// "pricePlace" and "priceEndStep" (1 and 5 give 0.5), the lot "sizeMultiplier". Fails with "bitget: unknown
// {}" (the symbol) when "data" lists none.
std::expected<types::SymbolMeta, std::string> bitget_symbol_meta(const boost::json::value& answer,
                                                                 const std::string& symbol, bool spot);

std::optional<types::Trade> bitget_trade_row(const boost::json::value& row, const std::string& symbol, bool spot);

// The fills at or after since_ms and, when after_id is not 0, with an id above it; oldest first.
std::vector<types::Trade> bitget_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                               std::int64_t after_id, std::int64_t since_ms);

// From the first ticker row: the rate, mark and index, no prediction; the next funding the next multiple of
// eight hours after now_ms.
types::FundingPoint bitget_ticker_funding(const boost::json::value& answer, const std::string& symbol,
                                          std::int64_t now_ms);

// From the first ticker row: "holdingAmount" in base units, priced at the mark.
types::OiPoint bitget_ticker_open_interest(const boost::json::value& answer, const std::string& symbol,
                                           std::int64_t now_ms);

}  // namespace kestrune::adapters
