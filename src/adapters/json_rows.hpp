// Where the rows of a REST answer sit, read leniently: a path that is missing or leads to another kind of
// value gives no rows, and an element looked up in something that is no array is missing.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace kestrune::adapters {

// The array at the end of the path of members ({"result", "list"}; {} for the answer itself), else an
// empty array.
const boost::json::array& rows_at(const boost::json::value& answer, std::initializer_list<std::string_view> path);

// The first of those rows, or null when there is none.
const boost::json::value& first_row_at(const boost::json::value& answer,
                                       std::initializer_list<std::string_view> path);

// Member `key` of an object, or null when `object` is no object or lacks it.
const boost::json::value& member_at(const boost::json::value& object, std::string_view key);

// Element `index` of an array, or null when `row` is no array or too short.
const boost::json::value& element_at(const boost::json::value& row, std::size_t index);

}  // namespace kestrune::adapters
