// One coin's live market figures as the recorder gathers them: the answers of its Binance reads, its rows of
// the cycle's market-wide lists and its cached CoinGecko row, turned into the 31 measured values of a market
// record. Nothing here fails: an answer that is missing, of the wrong shape or unreadable leaves the values it
// feeds absent.
#pragma once

#include <optional>

#include <boost/json/value.hpp>

#include "bt/data.hpp"

namespace kestrune::bt {

// Each absent when nothing usable arrived. Binance lists history rows oldest first.
struct LiveAnswers {
  std::optional<boost::json::value> spot_ticker;     // lastPrice, priceChangePercent, quoteVolume
  std::optional<boost::json::value> futures_ticker;  // the same keys
  std::optional<boost::json::value> premium_index;   // markPrice, lastFundingRate, indexPrice
  std::optional<boost::json::value> open_interest;   // openInterest, in contracts
  std::optional<boost::json::value> global_ratio_5m;       // rows with longShortRatio
  std::optional<boost::json::value> top_account_ratio_5m;  // rows with longShortRatio
  std::optional<boost::json::value> top_position_ratio_5m;  // rows with longShortRatio
  std::optional<boost::json::value> taker_ratio_5m;         // rows with buySellRatio
  std::optional<boost::json::value> oi_history_1h;          // hourly rows with sumOpenInterestValue
  std::optional<boost::json::value> funding_rates;          // settlements with fundingTime and fundingRate
  std::optional<boost::json::value> global_ratio_1h;        // hourly rows with longShortRatio
  std::optional<boost::json::value> klines_1h;              // kline rows, element 4 the close
  std::optional<boost::json::value> spot_klines_1d;     // daily rows, element 7 the quote volume, the last unfinished
  std::optional<boost::json::value> futures_klines_1d;  // the same
  std::optional<boost::json::value> coingecko_market;   // the cached markets row
};

// A JSON number, or a text that reads whole as a decimal number after trimming white space; none otherwise and
// for NaN.
std::optional<double> json_number(const boost::json::value* value);

// The measured values, price through ath_change_pct, where the answers allow; the derived ones stay absent.
Data live_data_from_answers(const LiveAnswers& answers);

}  // namespace kestrune::bt
