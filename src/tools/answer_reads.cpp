/*
 * Turns loosely typed JSON answers and row cells into values a caller can test without checking
 * their shape first. Something missing becomes nullptr, none or NaN depending on the reader, and a
 * value that is no number becomes NaN. number_at rests on present_member, and number_or_nan on
 * present_number.
 */
#include "tools/answer_reads.hpp"

#include <limits>

#include "adapters/binance/binance_futures_data.hpp"
#include "tools/coin_metrics.hpp"
#include "tools/jsfmt.hpp"

namespace kestrune::tools {

const boost::json::value* present_member(const boost::json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  if (object == nullptr) {
    return nullptr;
  }
  const auto* member = object->if_contains(key);
  return member != nullptr && !member->is_null() ? member : nullptr;
}

double number_at(const boost::json::value& value, std::string_view key) {
  const auto* member = present_member(value, key);
  return member != nullptr ? value_as_f64(*member) : std::numeric_limits<double>::quiet_NaN();
}

const boost::json::array* rows_of(const boost::json::value* answer, std::size_t rows) {
  if (answer == nullptr) {
    return nullptr;
  }
  const auto* array = answer->if_array();
  // With rows = 2, a one-element array gives nullptr, so a caller holding a pointer may index the
  // first two elements unchecked. The pointer refers into the answer and lives no longer than it.
  return array != nullptr && array->size() >= rows ? array : nullptr;
}

std::optional<double> present_number(const adapters::Cell& cell) {
  using Kind = adapters::Cell::Kind;
  switch (cell.kind) {
    case Kind::null:
      return std::nullopt;
    case Kind::real:
      return cell.real;
    case Kind::int64:
      return static_cast<double>(cell.int64);
    case Kind::uint64:
      return static_cast<double>(cell.uint64);
    case Kind::text:
      return js_parse_float(cell.text);
    // Any other kind is present but no number, hence NaN instead of none; number_or_nan then makes
    // the two cases one.
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

std::optional<double> number_or_nan(const adapters::Cell& cell) {
  return present_number(cell).value_or(std::numeric_limits<double>::quiet_NaN());
}

std::vector<const boost::json::value*> futures_data_rows(const boost::json::value* answer) {
  return answer != nullptr ? adapters::futures_data_rows(*answer) : std::vector<const boost::json::value*>{};
}

}  // namespace kestrune::tools
