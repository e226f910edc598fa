/*
 * Turns a row's cells into doubles for the two number rules and a RowError into a sentence. The
 * JSON number kinds are converted on the spot and every other kind goes on to decimal_text_cell,
 * where a null, a boolean or a container ends as none.
 */
#include "adapters/binance/binance_row_cells.hpp"

#include <cmath>

#include <fmt/format.h>

#include "readers/lenient_json.hpp"

namespace kestrune::adapters {

std::optional<double> decimal_text_cell(const Cell& cell) {
  if (cell.kind != Cell::Kind::text) {
    return std::nullopt;
  }
  const auto number = readers::parse_decimal_f64(cell.text);
  if (!number || !std::isfinite(*number)) {
    return std::nullopt;
  }
  return number;
}

std::optional<double> number_or_text_cell(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::int64:
      // An integer beyond 2^53 may lose its last digit as a double: 9007199254740993 becomes
      // 9007199254740992.
      return static_cast<double>(cell.int64);
    case Cell::Kind::uint64:
      return static_cast<double>(cell.uint64);
    case Cell::Kind::real:
      return cell.real;
    default:
      return decimal_text_cell(cell);
  }
}

std::string row_error_text(const RowError& error) {
  switch (error.kind) {
    case RowError::Kind::not_a_list:
      return "the answer is no list";
    case RowError::Kind::empty_list:
      return "the list is empty";
    case RowError::Kind::not_a_row:
      return fmt::format("row {} has the wrong shape", error.row);
    case RowError::Kind::missing:
      return fmt::format("row {}: \"{}\" is missing", error.row, error.member);
    case RowError::Kind::wrong_type:
      return fmt::format("row {}: \"{}\" has the wrong type", error.row, error.member);
  }
  // Reached only by a kind outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind is left out.
  return "the answer is no list";
}

}  // namespace kestrune::adapters
