// The reading rules the trainer's records share: enumerations by their exact names (any other text, the same name
// in another case too, is the variant error listing them), nullable values, and array forms that must hold every
// field even where the object form has defaults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json/value.hpp>

#include "readers/json_cursor.hpp"

namespace kestrune::bt::sim {

using Failure = std::optional<std::string>;

// The name's position among `names`, or "unknown variant `{}`, expected ...".
std::expected<std::size_t, std::string> enum_index(std::string_view name, std::span<const std::string_view> names);

// A parsed string value holding one of `names`: its position.
std::expected<std::size_t, std::string> read_enum(const boost::json::value& value,
                                                  std::span<const std::string_view> names);

// The same as the enumerator at that position.
template <class Enum>
std::expected<Enum, std::string> read_enum_as(const boost::json::value& value,
                                              std::span<const std::string_view> names) {
  auto index = read_enum(value, names);
  if (!index) {
    return std::unexpected(std::move(index.error()));
  }
  return static_cast<Enum>(*index);
}

// A string value holding one of `names`; its position goes to `out`.
Failure read_enum(readers::JsonCursor& in, std::span<const std::string_view> names, std::size_t& out);

// null or absent is none.
Failure read_nullable(readers::JsonCursor& in, std::optional<double>& out);
Failure read_nullable(readers::JsonCursor& in, std::optional<std::int64_t>& out);

// A record whose object needs the fields `required` marks, while its array form is refused short of all of them:
// "invalid length {}, expected {} with {} elements".
template <std::size_t N, class Field>
Failure read_whole_record(readers::JsonCursor& in, std::string_view expected,
                          const std::array<std::string_view, N>& keys, const std::array<bool, N>& required,
                          Field field) {
  auto first = in.peek();
  if (!first) {
    return std::move(first.error());
  }
  std::array<bool, N> every{};
  every.fill(true);
  return in.record(expected, keys, *first == '[' ? every : required, field);
}

}  // namespace kestrune::bt::sim
