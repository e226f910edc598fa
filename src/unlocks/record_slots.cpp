/*
 * Resolves a record's fields to pointers in spec order, whichever JSON form it came in, so the
 * caller can read them by index. The pointers lead into the given value, which must stay alive and
 * unchanged while they are used. The types of the fields' own values are not checked here.
 */
#include "unlocks/record_slots.hpp"

#include <fmt/format.h>

#include "types/json_read.hpp"

namespace kestrune::unlocks {

std::expected<std::vector<const boost::json::value*>, std::string> read_slots(const boost::json::value& value,
                                                                             const SlotSpec& spec) {
  std::vector<const boost::json::value*> slots(spec.fields.size(), nullptr);
  if (const auto* object = value.if_object()) {
    for (std::size_t index = 0; index < spec.fields.size(); ++index) {
      slots[index] = object->if_contains(spec.fields[index].name);
    }
    for (std::size_t index = 0; index < spec.fields.size(); ++index) {
      // A key whose value is JSON null has a pointer and so counts as present. The first missing
      // field in spec order is the one reported.
      if (!slots[index] && spec.fields[index].required) {
        return std::unexpected(fmt::format("missing field `{}`", spec.fields[index].name));
      }
    }
    return slots;
  }
  const auto* array = value.if_array();
  if (!array) {
    return std::unexpected(types::invalid_type(types::found_of(value), spec.record));
  }
  if (array->size() > spec.fields.size()) {
    return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", array->size()));
  }
  for (std::size_t index = array->size(); index < spec.fields.size(); ++index) {
    if (spec.fields[index].required) {
      // The number is the first missing required position, not the array's size: with five fields,
      // two elements and only the third field optional, it says 3.
      return std::unexpected(
          fmt::format("invalid length {}, expected {} with {} elements", index, spec.record, spec.fields.size()));
    }
  }
  for (std::size_t index = 0; index < array->size(); ++index) {
    slots[index] = &(*array)[index];
  }
  return slots;
}

}  // namespace kestrune::unlocks
