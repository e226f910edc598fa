#include "adapters/ws/ondemand_read.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "readers/lenient_json.hpp"
#include "types/checked_math.hpp"

namespace kestrune::adapters {
namespace {

// simdjson refuses numbers outside the double range and integers past 64 bits; a general parser reads them
// as floats (infinity, or the nearest double), and so does this, from the number's own text.
double float_of_number(simdjson::ondemand::value& value) {
  double number = 0;
  if (value.get_double().get(number) == simdjson::SUCCESS) {
    return number;
  }
  std::string_view token = value.raw_json_token();
  while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t')) {
    token.remove_suffix(1);
  }
  return readers::parse_decimal_f64(token).value_or(0.0);
}

// Two quotes, a sign, a point and 19 digits.
constexpr std::size_t short_decimal_token_bytes = 23;

}  // namespace

double ondemand_f64(simdjson::ondemand::value& value) {
  // A decimal in a text, as venues send prices, is read in one call: simdjson rounds as exactly as the lenient
  // reader, which takes what it refuses (a sign, leading zeros, a value out of range, other kinds). A failed
  // call leaves the value unread. Only texts of at most 19 digits go this way: this simdjson misreads longer
  // ones that start with "0.".
  double number = 0;
  if (value.raw_json_token().size() <= short_decimal_token_bytes &&
      value.get_double_in_string().get(number) == simdjson::SUCCESS) {
    return number;
  }
  std::string_view text;
  if (const auto error = value.get_string().get(text); error != simdjson::INCORRECT_TYPE) {
    // A text, or one that does not unescape (already passed over): nothing else is read of it.
    return error == simdjson::SUCCESS ? readers::parse_decimal_f64(text).value_or(0.0) : 0.0;
  }
  simdjson::ondemand::json_type type{};
  if (value.type().get(type) != simdjson::SUCCESS || type != simdjson::ondemand::json_type::number) {
    return 0;
  }
  return float_of_number(value);
}

std::int64_t ondemand_i64_of_other_kinds(simdjson::ondemand::value& value) {
  simdjson::ondemand::json_type type{};
  if (value.type().get(type) != simdjson::SUCCESS) {
    return 0;
  }
  if (type == simdjson::ondemand::json_type::string) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
      return 0;
    }
    return readers::parse_decimal_i64(text);
  }
  if (type != simdjson::ondemand::json_type::number) {
    return 0;
  }
  std::uint64_t unsigned_number = 0;
  if (value.get_uint64().get(unsigned_number) == simdjson::SUCCESS) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(unsigned_number, std::numeric_limits<std::int64_t>::max()));
  }
  return types::saturating_cast<std::int64_t>(float_of_number(value));
}

std::optional<std::string_view> ondemand_text(simdjson::ondemand::value& value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::uint8_t> ondemand_side(simdjson::ondemand::value& value, std::string_view buy,
                                          std::string_view sell) {
  const auto text = ondemand_text(value);
  if (text == buy) {
    return 0;
  }
  if (text == sell) {
    return 1;
  }
  return std::nullopt;
}

}  // namespace kestrune::adapters
