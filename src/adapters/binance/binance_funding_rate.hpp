// The address of a USD-M symbol's funding-rate history ("/fapi/v1/fundingRate"): past settlements, oldest first.
#pragma once

#include <string>
#include <string_view>

#include "adapters/binance/binance_window.hpp"

namespace kestrune::adapters {

struct BinanceFundingRateQuery {
  std::string_view symbol;
  BinanceWindow window;  // no page end: the history reads forwards
};

// "{futures host}/fapi/v1/fundingRate?symbol={}[&startTime={}][&endTime={}][&limit={}]"
std::string binance_funding_rate_url(const BinanceFundingRateQuery& query);

}  // namespace kestrune::adapters
