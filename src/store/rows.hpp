// Column rules of the store's row readers: each gives no value for a column of the wrong storage class, so
// the reader drops that row and keeps its neighbours.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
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
