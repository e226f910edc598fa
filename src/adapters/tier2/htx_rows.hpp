// HTX REST answers turned into records, leniently: the payload sits under "data", and a missing or
// unreadable value reads as 0. Linear-swap sizes count contracts of "contract_size" base units.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "types/market_records.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// The first spot symbol listed: the tick and lot from their decimal counts "tpp" and "tap". Fails with
// "htx spot: unknown {}" (the symbol) when "data" lists none.
std::expected<types::SymbolMeta, std::string> htx_spot_meta(const boost::json::value& answer, const std::string& symbol);

// The first swap contract listed: the tick "price_tick", one contract the lot. Fails with "htx: unknown {}"
// (the symbol) when "data" lists none, and with "htx: unknown contract size for {}" (the contract) when
// its "contract_size" is missing, 0 or unreadable.
std::expected<types::SymbolMeta, std::string> htx_swap_meta(const boost::json::value& answer, const std::string& symbol,
                                                            std::string_view name);

// A history row: "direction" "buy" or "sell", else none. Spot sizes are "amount"; swap sizes "quantity" (base
// units) when given, else "amount" contracts times the contract size. The id is the venue table's: spot
// "trade-id", swap "id".
std::optional<types::Trade> htx_trade_row(const boost::json::value& row, const std::string& symbol, bool spot,
                                          double contract_size);

// The rows of every batch of a history answer at or after since_ms, oldest first.
std::vector<types::Trade> htx_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                            double contract_size, std::int64_t since_ms);

// The funding answer's "data": HTX funds every eight hours and gives no mark or index here.
types::FundingPoint htx_funding(const boost::json::value& answer, const std::string& symbol, std::int64_t now_ms);

// The first open-interest row: "value" in dollars, "amount" in base units.
types::OiPoint htx_open_interest(const boost::json::value& answer, const std::string& symbol, std::int64_t now_ms);

}  // namespace kestrune::adapters
