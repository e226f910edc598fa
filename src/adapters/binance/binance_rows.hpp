// Binance REST answers turned into records, row by row and leniently: a missing or unreadable value is 0.
#pragma once

#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "types/market_records.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// A kline array: t from position 0, o to v from 1 to 5, tb from 9; a row that is no array is all zeros.
// Any answer that is not an array gives no candles.
std::vector<types::LiveCandle> binance_kline_rows(const boost::json::value& answer);

// A fundingRate array: fundingTime, fundingRate and markPrice; 8-hour interval, no prediction; oldest first.
std::vector<types::FundingPoint> binance_funding_rows(const boost::json::value& answer, const std::string& symbol);

// One openInterestHist page: timestamp, sumOpenInterestValue (usd) and sumOpenInterest (base); a row whose
// time does not read is skipped.
std::vector<types::OiPoint> binance_oi_hist_rows(const boost::json::value& page, const std::string& symbol);

// One element of an aggTrades answer, whatever its shape; side 1 only when "m" is the JSON true.
types::Trade binance_agg_trade_row(const boost::json::value& row, const std::string& symbol, bool spot);

}  // namespace kestrune::adapters
