// OKX v5 REST answers turned into records, leniently: the rows sit under "data", OKX writes most numbers as
// texts, and a missing or unreadable value reads as 0. The status beside "data" is not read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "adapters/trade_rows.hpp"
#include "types/market_records.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// The first instrument listed: tickSz, lotSz (contracts on the perpetual market) and the contract size,
// 1 on spot and ctVal on the perpetual market (0 when it is missing or not above 0). Fails with
// "okx: unknown {}" (the instrument id) when "data" is missing or empty.
std::expected<types::SymbolMeta, std::string> okx_instrument_meta(const boost::json::value& answer,
                                                                  const std::string& symbol, bool spot,
                                                                  std::string_view inst_id);

// OKX's trade rows, in REST answers and stream pushes of both markets alike.
inline constexpr TradeRowKeys okx_trade_keys =
    with_trade_id({.side = "side", .price = "px", .size = "sz", .ts = "ts"}, types::VenueId::okx, false);
static_assert(roads_name_id_alike(types::VenueId::okx, false) && roads_name_id_alike(types::VenueId::okx, true) &&
              trade_identity(types::VenueId::okx, true).rest == okx_trade_keys.id);

// One trade row of the REST answer: none unless it is an object whose "side" is "buy" or "sell"; sz is
// counted in contracts and becomes base units through the contract size.
std::optional<types::Trade> okx_trade_row(const boost::json::value& row, bool spot, const std::string& symbol,
                                          double contract_size);

// The rows at or after since_ms and, when after_id is not 0, with an id above it or none; by time, then id.
std::vector<types::Trade> okx_recent_trades(const boost::json::value& answer, bool spot, const std::string& symbol,
                                            double contract_size, std::int64_t after_id, std::int64_t since_ms);

// From the first funding-rate row: the period's interval from its two settlement times (8 h when they give
// none), the predicted next rate (0 when absent).
types::FundingPoint okx_funding(const boost::json::value& answer, const std::string& symbol, std::int64_t now_ms);

// From the first open-interest row: oiUsd and oiCcy, already in dollars and base units.
types::OiPoint okx_open_interest(const boost::json::value& answer, const std::string& symbol, std::int64_t now_ms);

// Past settlements, oldest first.
std::vector<types::FundingPoint> okx_funding_history(const boost::json::value& answer, const std::string& symbol);

}  // namespace kestrune::adapters
