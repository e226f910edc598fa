// Strict readers of typed values out of JSON: integers must be integer literals in range, texts must be strings.
// Failures read "invalid type: {found}, expected {what}" or "invalid value: {found}, expected {what}".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace kestrune::types {

// What a reader met where it wanted a value: its JSON kind and, for scalars, the value. Readers of JSON text can
// also meet an integer literal outside the 64-bit ranges, which a boost::json::value cannot hold.
struct Found {
  enum class Kind { integer, unsigned_integer, big_integer, floating, string, boolean, null, sequence, map };
  Kind kind = Kind::null;
  std::int64_t int_value = 0;
  std::uint64_t uint_value = 0;
  double float_value = 0;  // also the nearest double of a big integer
  bool bool_value = false;
  std::string_view text;   // the string, or the literal of a big integer
};

Found found_of(const boost::json::value& value);

// "integer `5`", "floating point `3.0`", "string \"5\"", "boolean `true`", "null", "sequence", "map".
std::string describe(const Found& found);
std::string describe_found(const boost::json::value& value);

std::string invalid_type(const Found& found, std::string_view expected);
std::string invalid_value(const Found& found, std::string_view expected);

std::expected<std::int64_t, std::string> read_i64(const Found& found);
std::expected<std::uint64_t, std::string> read_u64(const Found& found);
std::expected<std::int32_t, std::string> read_i32(const Found& found);
std::expected<std::uint32_t, std::string> read_u32(const Found& found);
std::expected<std::uint16_t, std::string> read_u16(const Found& found);
std::expected<double, std::string> read_f64(const Found& found);
std::expected<bool, std::string> read_bool(const Found& found);
std::expected<std::string, std::string> read_string(const Found& found);

std::expected<std::int64_t, std::string> read_i64(const boost::json::value& value);
std::expected<std::uint64_t, std::string> read_u64(const boost::json::value& value);
std::expected<std::uint32_t, std::string> read_u32(const boost::json::value& value);
std::expected<std::uint16_t, std::string> read_u16(const boost::json::value& value);
std::expected<double, std::string> read_f64(const boost::json::value& value);
std::expected<bool, std::string> read_bool(const boost::json::value& value);
std::expected<std::string, std::string> read_string(const boost::json::value& value);
std::expected<std::vector<std::string>, std::string> read_string_list(const boost::json::value& value);
std::expected<boost::json::array, std::string> read_value_list(const boost::json::value& value);

// Each element of a sequence through `reader`, which gives std::expected<T, std::string>; the first failure is
// the list's.
template <class T, class Reader>
std::expected<std::vector<T>, std::string> read_list(const boost::json::value& value, Reader reader) {
  const auto* array = value.if_array();
  if (array == nullptr) {
    return std::unexpected(invalid_type(found_of(value), "a sequence"));
  }
  std::vector<T> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    auto read = reader(element);
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
    out.push_back(std::move(*read));
  }
  return out;
}

// Moves a read value into its field; otherwise the read's failure.
template <class T>
std::optional<std::string> assign_read(T& field, std::expected<T, std::string> read) {
  if (!read) {
    return std::move(read.error());
  }
  field = std::move(*read);
  return std::nullopt;
}

}  // namespace kestrune::types
