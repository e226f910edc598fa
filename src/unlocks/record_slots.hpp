// The two JSON forms of the unlock records: an object by field name (unknown keys skipped) or an array by
// position. Each field's value is handed to the record's own reader; absent fields are left empty.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::unlocks {

struct SlotField {
  std::string_view name;
  bool required = true;
};

struct SlotSpec {
  std::string_view record;  // "struct Event"
  std::span<const SlotField> fields;
};

// One pointer per field, null where the value gave none; fails on another JSON type, a missing required field,
// a short or a long array.
std::expected<std::vector<const boost::json::value*>, std::string> read_slots(const boost::json::value& value,
                                                                             const SlotSpec& spec);

// Parses stored text; a key met twice in one object fails with "duplicate field `{}`", a syntax error with the
// parser's message and "at line {} column {}".
std::expected<boost::json::value, std::string> parse_record_text(std::string_view text);

// Applies "{} at line {} column {}" of the text's end to a reading failure of the whole text.
std::string at_end_of(std::string_view text, std::string message);

}  // namespace kestrune::unlocks
