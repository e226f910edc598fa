#include "types/json_read.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "types/json_write.hpp"

namespace kestrune::types {
namespace {

template <typename Integer>
std::expected<Integer, std::string> read_integer(const Found& found, std::string_view expected) {
  using limits = std::numeric_limits<Integer>;
  switch (found.kind) {
    case Found::Kind::integer:
      if (std::in_range<Integer>(found.int_value)) {
        return static_cast<Integer>(found.int_value);
      }
      return std::unexpected(invalid_value(found, expected));
    case Found::Kind::unsigned_integer:
      if (found.uint_value <= static_cast<std::uint64_t>(limits::max())) {
        return static_cast<Integer>(found.uint_value);
      }
      return std::unexpected(invalid_value(found, expected));
    case Found::Kind::big_integer:
      return std::unexpected(invalid_value(found, expected));
    default:
      return std::unexpected(invalid_type(found, expected));
  }
}

}  // namespace

Found found_of(const boost::json::value& value) {
  Found found;
  switch (value.kind()) {
    case boost::json::kind::null: found.kind = Found::Kind::null; break;
    case boost::json::kind::bool_:
      found.kind = Found::Kind::boolean;
      found.bool_value = value.get_bool();
      break;
    case boost::json::kind::int64:
      found.kind = Found::Kind::integer;
      found.int_value = value.get_int64();
      break;
    case boost::json::kind::uint64:
      found.kind = Found::Kind::unsigned_integer;
      found.uint_value = value.get_uint64();
      break;
    case boost::json::kind::double_:
      found.kind = Found::Kind::floating;
      found.float_value = value.get_double();
      break;
    case boost::json::kind::string:
      found.kind = Found::Kind::string;
      found.text = value.get_string();
      break;
    case boost::json::kind::array: found.kind = Found::Kind::sequence; break;
    case boost::json::kind::object: found.kind = Found::Kind::map; break;
  }
  return found;
}

std::string describe(const Found& found) {
  switch (found.kind) {
    case Found::Kind::integer: return fmt::format("integer `{}`", found.int_value);
    case Found::Kind::unsigned_integer: return fmt::format("integer `{}`", found.uint_value);
    case Found::Kind::big_integer: return fmt::format("integer `{}`", found.text);
    case Found::Kind::floating: {
      std::string out = "floating point `";
      if (std::isnan(found.float_value)) {
        out += "NaN";
      } else if (std::isinf(found.float_value)) {
        out += found.float_value < 0 ? "-inf" : "inf";
      } else {
        append_f64(out, found.float_value);
      }
      out += '`';
      return out;
    }
    case Found::Kind::string: {
      // Quoted as a JSON string literal so the message stays on one line.
      std::string out = "string ";
      append_json_string(out, found.text);
      return out;
    }
    case Found::Kind::boolean: return found.bool_value ? "boolean `true`" : "boolean `false`";
    case Found::Kind::null: return "null";
    case Found::Kind::sequence: return "sequence";
    case Found::Kind::map: return "map";
  }
  return "null";
}

std::string describe_found(const boost::json::value& value) {
  return describe(found_of(value));
}

std::string invalid_type(const Found& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const Found& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

std::expected<std::int64_t, std::string> read_i64(const Found& found) {
  return read_integer<std::int64_t>(found, "i64");
}

std::expected<std::uint64_t, std::string> read_u64(const Found& found) {
  return read_integer<std::uint64_t>(found, "u64");
}

std::expected<std::int32_t, std::string> read_i32(const Found& found) {
  return read_integer<std::int32_t>(found, "i32");
}

std::expected<std::uint32_t, std::string> read_u32(const Found& found) {
  return read_integer<std::uint32_t>(found, "u32");
}

std::expected<std::uint16_t, std::string> read_u16(const Found& found) {
  return read_integer<std::uint16_t>(found, "u16");
}

std::expected<double, std::string> read_f64(const Found& found) {
  switch (found.kind) {
    case Found::Kind::integer: return static_cast<double>(found.int_value);
    case Found::Kind::unsigned_integer: return static_cast<double>(found.uint_value);
    case Found::Kind::floating:
    case Found::Kind::big_integer: return found.float_value;
    default: return std::unexpected(invalid_type(found, "f64"));
  }
}

std::expected<bool, std::string> read_bool(const Found& found) {
  if (found.kind != Found::Kind::boolean) {
    return std::unexpected(invalid_type(found, "a boolean"));
  }
  return found.bool_value;
}

std::expected<std::string, std::string> read_string(const Found& found) {
  if (found.kind != Found::Kind::string) {
    return std::unexpected(invalid_type(found, "a string"));
  }
  return std::string(found.text);
}

std::expected<std::int64_t, std::string> read_i64(const boost::json::value& value) {
  return read_i64(found_of(value));
}

std::expected<std::uint64_t, std::string> read_u64(const boost::json::value& value) {
  return read_u64(found_of(value));
}

std::expected<std::uint32_t, std::string> read_u32(const boost::json::value& value) {
  return read_u32(found_of(value));
}

std::expected<std::uint16_t, std::string> read_u16(const boost::json::value& value) {
  return read_u16(found_of(value));
}

std::expected<double, std::string> read_f64(const boost::json::value& value) {
  return read_f64(found_of(value));
}

std::expected<bool, std::string> read_bool(const boost::json::value& value) {
  return read_bool(found_of(value));
}

std::expected<std::string, std::string> read_string(const boost::json::value& value) {
  return read_string(found_of(value));
}

std::expected<std::vector<std::string>, std::string> read_string_list(const boost::json::value& value) {
  return read_list<std::string>(value, [](const boost::json::value& element) { return read_string(element); });
}

std::expected<boost::json::array, std::string> read_value_list(const boost::json::value& value) {
  const auto* array = value.if_array();
  if (array == nullptr) {
    return std::unexpected(invalid_type(found_of(value), "a sequence"));
  }
  return *array;
}

}  // namespace kestrune::types
