// Column rules of the store's row readers: each gives no value for a column of the wrong storage class, so
// the reader drops that row and keeps its neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "types/venue.hpp"

namespace SQLite {
class Statement;
}

namespace kestrune::store {

std::optional<std::int64_t> read_integer(SQLite::Statement& row, int column);                 // INTEGER only
std::optional<double> read_real(SQLite::Statement& row, int column);                          // INTEGER or REAL
std::optional<std::optional<double>> read_optional_real(SQLite::Statement& row, int column);  // NULL too
std::optional<std::string> read_text(SQLite::Statement& row, int column);                     // valid UTF-8 TEXT
std::optional<bool> read_flag(SQLite::Statement& row, int column);                            // INTEGER, not 0
std::optional<types::VenueId> read_venue(SQLite::Statement& row, int column);  // low 8 bits, 8+ is binance

// One column by its type's rule above: std::int64_t, double, std::optional<double>, std::string, bool or
// types::VenueId.
template <typename T>
std::optional<T> read_column(SQLite::Statement& row, int column) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_integer(row, column);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_real(row, column);
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    return read_optional_real(row, column);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_text(row, column);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_flag(row, column);
  } else {
    static_assert(std::is_same_v<T, types::VenueId>, "no column rule for this type");
    return read_venue(row, column);
  }
}

// Columns first, first + 1, … by their types' rules; none when any of them does not read, so the row drops.
template <typename... Ts>
std::optional<std::tuple<Ts...>> read_columns(SQLite::Statement& row, int first = 0) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> std::optional<std::tuple<Ts...>> {
    std::tuple<std::optional<Ts>...> read{read_column<Ts>(row, first + static_cast<int>(I))...};
    if (!(std::get<I>(read).has_value() && ...)) {
      return std::nullopt;
    }
    return std::tuple<Ts...>{std::move(*std::get<I>(read))...};
  }(std::index_sequence_for<Ts...>{});
}

// Columns 0 and 1 as integers: gap rows and coverage ranges.
std::optional<std::pair<std::int64_t, std::int64_t>> read_integer_pair(SQLite::Statement& row);

// Steps to the next row: false when none is left or the step failed (the list ends there).
bool next_row(SQLite::Statement& query);
// Steps to the next row, returning a failed step as SQLite's text.
std::expected<bool, std::string> next_row_checked(SQLite::Statement& query);

// Collects every row that read_row converts, in statement order.
template <typename T, typename ReadRow>
std::vector<T> collect_rows(SQLite::Statement& query, ReadRow read_row) {
  std::vector<T> rows;
  while (next_row(query)) {
    if (std::optional<T> row = read_row(query)) {
      rows.push_back(std::move(*row));
    }
  }
  return rows;
}

}  // namespace kestrune::store
