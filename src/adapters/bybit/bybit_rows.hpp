// Bybit v5 REST answers turned into records, leniently: the rows sit under "result"."list", and a missing or
// unreadable value reads as 0.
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

// The first instrument listed: tick from priceFilter, lot the larger of qtyStep and basePrecision (a NaN
// yields to the other). Fails with "bybit: unknown {}" when the list is missing or empty.
std::expected<types::SymbolMeta, std::string> bybit_instrument_meta(const boost::json::value& answer,
                                                                    const std::string& symbol);

// One recent-trade row: none unless it is an object with a text "side"; exactly "Buy" is a buy, any other
// text a sell. The symbol is the requested one.
std::optional<types::Trade> bybit_rest_trade_row(const boost::json::value& row, const std::string& symbol, bool spot);

// The rows at or after since_ms, oldest first, keeping the answer's order among equal times.
std::vector<types::Trade> bybit_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                              std::int64_t since_ms);

// Kline arrays, oldest first.
std::vector<types::LiveCandle> bybit_candles(const boost::json::value& answer);

// From the first tickers row: open interest in dollars and base units, at now_ms.
types::OiPoint bybit_ticker_open_interest(const boost::json::value& answer, const std::string& symbol,
                                          std::int64_t now_ms);

// From the first tickers row: the rate, also as the prediction; fundingIntervalHour when above 0, else 8.
types::FundingPoint bybit_ticker_funding(const boost::json::value& answer, const std::string& symbol,
                                         std::int64_t now_ms);

// The markPrice of the first tickers row, 0 when missing.
double bybit_ticker_mark(const boost::json::value& answer);

// Past settlements, oldest first.
std::vector<types::FundingPoint> bybit_funding_history(const boost::json::value& answer, const std::string& symbol);

// Open-interest points in base units, valued at today's mark price, oldest first.
std::vector<types::OiPoint> bybit_open_interest_history(const boost::json::value& answer, const std::string& symbol,
                                                        double mark);

}  // namespace kestrune::adapters
