// Reading the tool jobs' answers: a key is present when it exists and is not null, a key of anything but an
// object reads as null, and a number is value_as_f64 of what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace kestrune::tools {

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
