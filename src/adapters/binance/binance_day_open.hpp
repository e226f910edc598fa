// The opening price of a USD-M contract's daily candle, for the price move since an unlock day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::adapters {

// The one daily kline that opens at day_start_ms.
std::string binance_day_open_url(std::string_view symbol, std::int64_t day_start_ms);

// Element 1 of the first kline when it is a decimal text above 0; a number, 0 or any other shape gives none.
std::optional<double> binance_day_open(const boost::json::value& answer);

}  // namespace kestrune::adapters
