// The two JSON forms of a record in a parsed value: an object by field name (unknown keys skipped) or an array by
// position. Each field's value is handed to the record's own reader; absent fields are left empty.
#pragma once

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

}  // namespace kestrune::unlocks
