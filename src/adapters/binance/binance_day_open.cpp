/*
 * Asks for the single daily kline that starts at a given time and takes the open price out of the
 * answer. The shape is checked step by step, so an odd answer ends in none.
 */
#include "adapters/binance/binance_day_open.hpp"

#include <cmath>

#include "adapters/binance/binance_klines.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {

std::string binance_day_open_url(std::string_view symbol, std::int64_t day_start_ms) {
  return binance_klines_url({.symbol = symbol, .interval = "1d", .window = {.start_ms = day_start_ms, .limit = 1}});
}

std::optional<double> binance_day_open(const boost::json::value& answer) {
  const auto* klines = answer.if_array();
  if (!klines || klines->empty()) {
    return std::nullopt;
  }
  const auto* first = klines->front().if_array();
  // The size test has to stand before the index, because operator[] of a Boost.JSON array does not
  // check its bounds.
  if (!first || first->size() < 2 || !(*first)[1].is_string()) {
    return std::nullopt;
  }
  const auto open = readers::parse_decimal_f64(std::string_view((*first)[1].get_string()));
  // Infinity would pass the test above 0, so finiteness is tested on its own.
  if (!open || !std::isfinite(*open) || !(*open > 0)) {
    return std::nullopt;
  }
  return open;
}

}  // namespace kestrune::adapters
