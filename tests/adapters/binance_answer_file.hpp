// A Binance answer in its documented form, kept as a JSON file beside the tests that read it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "adapters/binance/binance_row_cells.hpp"

namespace kestrune::adapters {

inline boost::json::value binance_answer_file(std::string_view name) {
  const auto path = std::filesystem::path(KESTRUNE_TEST_DATA).parent_path() / "adapters" / name;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return boost::json::parse(text.str());
}

// The rules the tables read under besides the default (JSON numbers or decimal texts, bad rows left out).
inline constexpr RowRule fail = {.bad_row = BadRow::fail};
inline constexpr RowRule text_only = {.numbers = decimal_text_numbers, .bad_row = BadRow::fail};

// What a list reader gave, as a table states it: the error's text, or the rows' names (name_of) joined.
template <class Row, class NameOf>
std::string rows_or_error_text(const RowsRead<Row>& rows, NameOf name_of) {
  if (!rows) return row_error_text(rows.error());
  std::string names;
  for (const auto& row : *rows) names += name_of(row);
  return names;
}

}  // namespace kestrune::adapters
