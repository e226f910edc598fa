// Gate v4 REST answers turned into records, leniently: Gate answers with the document or list itself, and
// a missing or unreadable value reads as 0. Futures sizes count contracts of "quanto_multiplier" base units.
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

// Gate's spot trade rows, in REST answers and stream updates alike.
inline constexpr TradeRowKeys gate_spot_trade_keys = with_trade_id(
    {.side = "side", .price = "price", .size = "amount", .ts = "create_time_ms", .time = TradeTime::ms_float},
    types::VenueId::gate, true);
static_assert(roads_name_id_alike(types::VenueId::gate, true));

// The spot pair document: the tick and lot from their decimal counts. Fails with "gate: unknown {}" (the
// symbol) when the answer is no document.
std::expected<types::SymbolMeta, std::string> gate_pair_meta(const boost::json::value& pair, const std::string& symbol);

// The futures contract's multiplier; fails with "gate: unknown {}" (the symbol) when the answer is no
// document, and with "gate: unknown multiplier for {}" (the contract) when its "quanto_multiplier" is
// missing, 0 or unreadable.
std::expected<double, std::string> gate_contract_multiplier(const boost::json::value& contract,
                                                            const std::string& symbol, std::string_view name);

// The contract document as metadata: the tick "order_price_round", one contract the lot.
types::SymbolMeta gate_contract_meta(const boost::json::value& contract, const std::string& symbol, double multiplier);

std::optional<types::Trade> gate_spot_trade_row(const boost::json::value& row, const std::string& symbol);

// A futures row: the sign of "size" is the side, its size in contracts times the multiplier the size; none
// when "size" is missing, 0, not finite or no number. The time is "create_time_ms", else "create_time" in
// seconds.
std::optional<types::Trade> gate_futures_trade_row(const boost::json::value& row, const std::string& symbol,
                                                   double multiplier);

// The rows of a trades answer at or after since_ms, oldest first; the multiplier only for futures.
std::vector<types::Trade> gate_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                             double multiplier, std::int64_t since_ms);

// From the contract document: the rate, the next apply time, the indicative rate and the interval (at
// least an hour).
types::FundingPoint gate_contract_funding(const boost::json::value& contract, const std::string& symbol,
                                          std::int64_t now_ms);

// From the contract document: the position size in contracts, in base units and at the mark.
types::OiPoint gate_contract_open_interest(const boost::json::value& contract, const std::string& symbol,
                                           double multiplier, std::int64_t now_ms);

}  // namespace kestrune::adapters
