// Reading the tool jobs' answers: a key is present when it exists and is not null, a key of anything but an
// object reads as null, and a number is value_as_f64 of what is there. The Binance readers take the same rule as
// their number rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "adapters/binance/binance_row_cells.hpp"

namespace kestrune::tools {

// value_as_f64 of a present member; none for a null one.
std::optional<double> present_number(const adapters::Cell& cell);
// As the page's script reads a member: none when it is absent or null (so it counts as not sent), else
// value_as_f64, NaN for anything that is no number.
inline constexpr adapters::NumberRule js_numbers{.read = present_number};
// The same with an absent or null member as NaN: a row is never refused for its numbers.
std::optional<double> number_or_nan(const adapters::Cell& cell);
inline constexpr adapters::NumberRule js_numbers_or_nan{.read = number_or_nan,
                                                        .missing = std::numeric_limits<double>::quiet_NaN()};

// The member when `value` is an object holding a non-null one, else nullptr.
const boost::json::value* present_member(const boost::json::value& value, std::string_view key);
// value_as_f64 of the member; NaN when it is absent.
double number_at(const boost::json::value& value, std::string_view key);
// The answer as an array of at least `rows` elements, else nullptr.
const boost::json::array* rows_of(const boost::json::value* answer, std::size_t rows);


// The rows of a futures-data answer whose time reads (adapters::futures_data_time), in order; an absent answer or
// one that is no array has none.
std::vector<const boost::json::value*> futures_data_rows(const boost::json::value* answer);

}  // namespace kestrune::tools
