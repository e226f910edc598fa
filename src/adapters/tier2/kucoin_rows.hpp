// KuCoin REST answers turned into records, leniently: the payload sits under "data", and a missing or
// unreadable value reads as 0. Futures sizes count contracts of "multiplier" base units; times are in
// nanoseconds.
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

// KuCoin's trade rows; spot rows carry their time as "time", futures rows as "ts".
inline constexpr TradeRowKeys kucoin_spot_trade_keys = with_trade_id(
    {.side = "side", .price = "price", .size = "size", .ts = "time", .time = TradeTime::ns}, types::VenueId::kucoin, true);
inline constexpr TradeRowKeys kucoin_futures_trade_keys = with_trade_id(
    {.side = "side", .price = "price", .size = "size", .ts = "ts", .time = TradeTime::ns}, types::VenueId::kucoin, false);
static_assert(roads_name_id_alike(types::VenueId::kucoin, true) && roads_name_id_alike(types::VenueId::kucoin, false));

// The spot symbol list's row named `name`: the tick "priceIncrement", the lot "baseIncrement". Fails with
// "kucoin spot: unknown {}" (the name) when the list has none.
std::expected<types::SymbolMeta, std::string> kucoin_spot_meta(const boost::json::value& answer,
                                                               const std::string& symbol, std::string_view name);

// The contract's "data" as the contract's multiplier; fails with "kucoin: unknown {}" (the symbol) when it is
// no object, and with "kucoin: unknown multiplier for {}" (the contract) when its "multiplier" is missing, 0
// or unreadable.
std::expected<double, std::string> kucoin_contract_multiplier(const boost::json::value& contract,
                                                              const std::string& symbol, std::string_view name);

// The contract as metadata: the tick "tickSize", the lot "lotSize" contracts in base units.
types::SymbolMeta kucoin_contract_meta(const boost::json::value& contract, const std::string& symbol,
                                       double multiplier);

// A row of either market, its size times the multiplier (1 on spot); its id the spot "sequence" or the hash
// of the futures "tradeId", 0 without one.
std::optional<types::Trade> kucoin_trade_row(const boost::json::value& row, const std::string& symbol, bool spot,
                                             double multiplier);

// The rows of "data" at or after since_ms, oldest first.
std::vector<types::Trade> kucoin_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                               double multiplier, std::int64_t since_ms);

// The contract's funding: the next funding now_ms plus "nextFundingRateTime", the interval from
// "fundingRateGranularity" (ms), at least an hour.
types::FundingPoint kucoin_contract_funding(const boost::json::value& contract, const std::string& symbol,
                                            std::int64_t now_ms);

// The contract's "openInterest" contracts in base units, at the mark.
types::OiPoint kucoin_contract_open_interest(const boost::json::value& contract, const std::string& symbol,
                                             double multiplier, std::int64_t now_ms);

}  // namespace kestrune::adapters
