// Parses the JSON text of records read by key, catching what a parsed value cannot show: a field key given twice
// in one record. Syntax errors, repeats and trailing characters carry " at line {} column {}".
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::types {

// `keys` are the record's field keys; records are the containers at `record_depth` (1 for a single record, 2 for
// the elements of a list). A repeat fails with "duplicate field `{}`". With `long_array_trails`, a record in its
// array form with more elements than keys fails with "trailing characters" at the element past the last field.
std::expected<boost::json::value, std::string> parse_record_text(std::string_view text,
                                                                 std::span<const std::string_view> keys,
                                                                 std::size_t record_depth,
                                                                 bool long_array_trails = false);

// For records that nest records of other kinds: every object of the text refuses any key met twice.
std::expected<boost::json::value, std::string> parse_record_text(std::string_view text);

// " at line {} column {}" of the byte offset, for a failure found after parsing.
std::string text_position(std::string_view text, std::size_t offset);

// The position of the key among a record's field keys; keys.size() for any other key.
std::size_t key_index(std::span<const std::string_view> keys, std::string_view key);

}  // namespace kestrune::types
