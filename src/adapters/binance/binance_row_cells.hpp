// How every typed reader of a Binance answer takes a row: member by member as cells, whoever walks the answer
// (a parsed JSON value, or the analyzer straight from the parser), and the two rules a feature brings for what it
// cannot read: how a number member reads, and whether a row that does not read is left out or fails the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::adapters {

enum class RowShape { array, object, scalar };

// One member of a row as the parser gives it; a nested array or object is only a container. `text` lives as long
// as the call it is handed to.
struct Cell {
  enum class Kind { container, null, boolean, int64, uint64, real, text };
  Kind kind = Kind::null;
  std::int64_t int64 = 0;
  std::uint64_t uint64 = 0;
  double real = 0;
  bool boolean = false;
  std::string_view text;
};

// The cell of a parsed value; its text points into the value. Inline, with the readers below, for the readers of
// every trade of a history.
inline Cell cell_of(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return {};
    case boost::json::kind::bool_:
      return {.kind = Cell::Kind::boolean, .boolean = value.get_bool()};
    case boost::json::kind::int64:
      return {.kind = Cell::Kind::int64, .int64 = value.get_int64()};
    case boost::json::kind::uint64:
      return {.kind = Cell::Kind::uint64, .uint64 = value.get_uint64()};
    case boost::json::kind::double_:
      return {.kind = Cell::Kind::real, .real = value.get_double()};
    case boost::json::kind::string:
      return {.kind = Cell::Kind::text, .text = value.get_string()};
    default:
      return {.kind = Cell::Kind::container};
  }
}

// A text holding a finite decimal number ("0.0100"); anything else none.
std::optional<double> decimal_text_cell(const Cell& cell);
// A JSON number as Boost.JSON converts it, or decimal_text_cell.
std::optional<double> number_or_text_cell(const Cell& cell);
// A JSON integer within the signed 64-bit range.
inline std::optional<std::int64_t> integer_cell(const Cell& cell) {
  return cell.kind == Cell::Kind::int64 ? std::optional(cell.int64) : std::nullopt;
}

// How a feature reads a number member: `read` gives a present member's value or none (the member has the wrong
// type); an absent member reads as `missing`, none making it missing.
struct NumberRule {
  std::optional<double> (*read)(const Cell&) = number_or_text_cell;
  std::optional<double> missing;
};
inline constexpr NumberRule decimal_text_numbers{.read = decimal_text_cell};
inline constexpr NumberRule number_or_text_numbers{.read = number_or_text_cell};

// What becomes of a row that does not read: left out, failing the list, or kept with what did not read in it as
// its reader's kept() gives it (a number NaN, a time 0, a text empty), for features that count every element.
enum class BadRow { leave_out, fail, keep };

struct RowRule {
  NumberRule numbers = number_or_text_numbers;
  BadRow bad_row = BadRow::leave_out;
};

struct RowError {
  enum class Kind { not_a_list, empty_list, not_a_row, missing, wrong_type };
  Kind kind = Kind::not_a_list;
  std::size_t row = 0;          // counted from 0
  std::string_view member;      // of missing and wrong_type
  bool operator==(const RowError&) const = default;
};
// "row 2: \"fundingRate\" is missing", "row 0: \"symbol\" has the wrong type", "row 1 has the wrong shape", "the answer is
// no list", "the list is empty".
std::string row_error_text(const RowError& error);

template <class Row>
using RowRead = std::expected<Row, RowError>;
template <class Row>
using RowsRead = std::expected<std::vector<Row>, RowError>;

// A member a row needs or may have: whether it came, and its value when it read.
template <class T>
struct RowMember {
  bool seen = false;
  std::optional<T> value;
  void take(std::optional<T> read) {
    seen = true;
    value = read;
  }
  // The value, or why there is none.
  RowRead<T> need(std::string_view name) const {
    if (value) return *value;
    return std::unexpected(RowError{.kind = seen ? RowError::Kind::wrong_type : RowError::Kind::missing, .member = name});
  }
};

// A number member under the feature's rule, an absent one read as the rule says.
struct NumberMember : RowMember<double> {
  void take(const NumberRule& rule, const Cell& cell) { RowMember::take(rule.read(cell)); }
  NumberMember settled(const NumberRule& rule) const {
    auto out = *this;
    if (!out.seen) out.value = rule.missing;
    return out;
  }
  double or_nan(const NumberRule& rule) const {
    return settled(rule).value.value_or(std::numeric_limits<double>::quiet_NaN());
  }
};

// Each assembly: begin(shape) starts a row, cell(index, key, cell) takes its members in order (by position in an
// array row, by key in an object row, where a repeated key's last member wins), end() gives the row or its error
// and kept() the row as far as it read.
template <class Assembly>
auto assemble(Assembly& assembly, const boost::json::value& row) {
  if (const auto* array = row.if_array()) {
    assembly.begin(RowShape::array);
    for (std::size_t index = 0; index < array->size(); ++index) assembly.cell(index, {}, cell_of((*array)[index]));
  } else if (const auto* object = row.if_object()) {
    assembly.begin(RowShape::object);
    std::size_t index = 0;
    for (const auto& member : *object) assembly.cell(index++, member.key(), cell_of(member.value()));
  } else {
    assembly.begin(RowShape::scalar);
  }
  return assembly.end();
}

// The rows of a list under the rule, each read by read_row (value -> RowRead): a row that does not read is left
// out or fails the list with its number. An empty list is an error of its own, so a feature that takes one as no
// rows says so.
template <class ReadRow>
auto read_list(const boost::json::array& list, ReadRow read_row, BadRow bad_row)
    -> RowsRead<typename decltype(read_row(list.front()))::value_type> {
  if (list.empty()) return std::unexpected(RowError{.kind = RowError::Kind::empty_list});
  std::vector<typename decltype(read_row(list.front()))::value_type> rows;
  rows.reserve(list.size());
  for (std::size_t index = 0; index < list.size(); ++index) {
    auto row = read_row(list[index]);
    if (row) {
      rows.push_back(std::move(*row));
    } else if (bad_row == BadRow::fail) {
      row.error().row = index;
      return std::unexpected(row.error());
    }
  }
  return rows;
}

// An answer that should be a list, each row through the assembly.
template <class Assembly>
auto read_rows(const boost::json::value& answer, Assembly assembly, BadRow bad_row)
    -> RowsRead<typename decltype(assembly.end())::value_type> {
  const auto* list = answer.if_array();
  if (list == nullptr) return std::unexpected(RowError{.kind = RowError::Kind::not_a_list});
  return read_list(
      *list,
      [&assembly, bad_row](const boost::json::value& row) {
        auto read = assemble(assembly, row);
        if (!read && bad_row == BadRow::keep) read = assembly.kept();
        return read;
      },
      bad_row);
}

// The rows, none for any error: for the features that read a missing list as an empty one.
template <class Row>
std::vector<Row> rows_or_none(RowsRead<Row> read) {
  return read ? std::move(*read) : std::vector<Row>{};
}

}  // namespace kestrune::adapters
