/*
 * Maps kline arrays to candles by position, with no filtering and no sorting. Callers thus get as
 * many candles as rows and must drop or order them themselves.
 */
#include "adapters/kline_rows.hpp"

#include "adapters/json_rows.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {

types::LiveCandle kline_array_row(const boost::json::value& row) {
  // element_at gives null past the end of a short row, which reads as 0, so a row of three
  // elements still yields t, o and h.
  return {.t = readers::json_i64(element_at(row, 0)),
          .o = readers::json_f64(element_at(row, 1)),
          .h = readers::json_f64(element_at(row, 2)),
          .l = readers::json_f64(element_at(row, 3)),
          .c = readers::json_f64(element_at(row, 4)),
          .v = readers::json_f64(element_at(row, 5))};
}

std::vector<types::LiveCandle> kline_array_rows(const boost::json::array& rows) {
  std::vector<types::LiveCandle> candles;
  candles.reserve(rows.size());
  for (const auto& row : rows) {
    candles.push_back(kline_array_row(row));
  }
  return candles;
}

}  // namespace kestrune::adapters
