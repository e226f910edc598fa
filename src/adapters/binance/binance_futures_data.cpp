/*
 * Reads the time of a futures-data row and picks out the rows of an answer whose time can be read.
 * futures_data_rows tests each element with futures_data_time, which passes a text on to
 * futures_data_time_text.
 */
#include "adapters/binance/binance_futures_data.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace kestrune::adapters {

std::optional<std::int64_t> futures_data_time(const boost::json::value& row) {
  const auto* object = row.if_object();
  const auto* stamp = object == nullptr ? nullptr : object->if_contains("timestamp");
  if (stamp == nullptr) {
    return std::nullopt;
  }
  // Boost.JSON holds a parsed integer above the signed range as unsigned, so it fails this test
  // and, being no text either, gives none.
  if (const auto* integer = stamp->if_int64()) {
    return *integer;
  }
  const auto* text = stamp->if_string();
  if (text == nullptr) {
    return std::nullopt;
  }
  return futures_data_time_text(*text);
}

std::optional<std::int64_t> futures_data_time_text(std::string_view text) {
  // from_chars alone would accept "-5" and would read 12 from "12a"; testing for digits first
  // refuses both.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: "9223372036854775808" is one above the largest value and
  // gives none.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The pointers refer to elements inside answer, so they are valid only while answer lives and its
// list is unchanged.
std::vector<const boost::json::value*> futures_data_rows(const boost::json::value& answer) {
  std::vector<const boost::json::value*> rows;
  const auto* array = answer.if_array();
  if (array == nullptr) {
    return rows;
  }
  for (const auto& element : *array) {
    if (futures_data_time(element)) {
      rows.push_back(&element);
    }
  }
  return rows;
}

}  // namespace kestrune::adapters
