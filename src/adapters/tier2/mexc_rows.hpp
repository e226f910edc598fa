// MEXC contract REST answers turned into records, leniently: the payload sits under "data", and a missing or
// unreadable value reads as 0. Deal sizes count contracts of "contractSize" base units.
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

// The contract detail: the tick "priceUnit", the lot "volUnit" contracts in base units. Fails with "mexc:
// unknown {}" (the symbol) when "data" is no object, and with "mexc: unknown contract size for {}" (the
// contract) when its "contractSize" is missing, 0 or unreadable.
std::expected<types::SymbolMeta, std::string> mexc_contract_meta(const boost::json::value& answer,
                                                                 const std::string& symbol, std::string_view name);

// A deal: "T" 1 is a buy and 2 a sell, anything else none; "v" contracts times the contract size; MEXC
// gives deals no id.
std::optional<types::Trade> mexc_deal_trade(const boost::json::value& row, const std::string& symbol,
                                            double contract_size);

// The deals at or after since_ms, oldest first.
std::vector<types::Trade> mexc_recent_deals(const boost::json::value& answer, const std::string& symbol,
                                            double contract_size, std::int64_t since_ms);

// The ticker's "data", or null.
const boost::json::value& mexc_ticker_data(const boost::json::value& answer);

// The funding answer with the ticker's fair and index prices: the interval "collectCycle" hours, at least 1.
types::FundingPoint mexc_funding(const boost::json::value& funding, const boost::json::value& ticker,
                                 const std::string& symbol, std::int64_t now_ms);

// The ticker's "holdVol" contracts in base units, at the fair price.
types::OiPoint mexc_open_interest(const boost::json::value& ticker, const std::string& symbol, double contract_size,
                                  std::int64_t now_ms);

}  // namespace kestrune::adapters
