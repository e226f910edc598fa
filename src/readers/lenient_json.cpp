/*
 * Reads numbers and order sides from JSON that may carry them as numbers or as strings. The text
 * parsers come first and return an empty optional for what they cannot read; the JSON readers
 * build on them and turn such text, and values of other types, into 0. Each JSON reader has a
 * second form taking a key, which finds the member through read_member and passes it to the first
 * form. Nothing here reports an error, so a caller of the number readers cannot tell a real 0 from
 * an unreadable value.
 */
#include "readers/lenient_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "types/checked_math.hpp"

namespace kestrune::readers {

using types::saturating_cast;
namespace {

// Decimal exponents beyond any double's; capping keeps the exponent sum from overflowing.
constexpr long long exponent_cap = 1000000;

// from_chars leaves the value alone when the text is outside the double range; whether it overflowed or
// underflowed follows from the decimal exponent of its first significant digit.
double out_of_range_value(std::string_view text) {
  const bool negative = text.front() == '-';
  long long integer_digits = 0;
  long long leading_fraction_zeros = 0;
  bool in_fraction = false;
  bool significant = false;
  std::size_t pos = (text.front() == '-' || text.front() == '+') ? 1 : 0;
  // Only the place of the first non-zero digit matters: "00123.4" counts three integer digits, and
  // "0.00012" counts three zeros after the point.
  for (; pos < text.size() && text[pos] != 'e' && text[pos] != 'E'; ++pos) {
    const char c = text[pos];
    if (c == '.') {
      in_fraction = true;
    } else if (!in_fraction) {
      significant = significant || c != '0';
      integer_digits += significant ? 1 : 0;
    } else if (!significant) {
      significant = c != '0';
      leading_fraction_zeros += significant ? 0 : 1;
    }
  }
  long long exponent = 0;
  if (pos < text.size()) {
    ++pos;
    const bool exponent_negative = pos < text.size() && text[pos] == '-';
    pos += (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ? 1 : 0;
    // Stops once the cap is reached, so exponent stays below ten million however many digits
    // follow.
    for (; pos < text.size() && exponent < exponent_cap; ++pos) {
      exponent = exponent * 10 + (text[pos] - '0');
    }
    exponent = exponent_negative ? -exponent : exponent;
  }
  // The power of ten of the first significant digit. "1e400" gives 0 + 400 and so infinity,
  // "0.001e-400" gives -3 - 400 and so zero. Testing the sign is enough because the text is
  // already known to lie outside the double range, far from magnitude 0.
  const long long magnitude = (integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1)) + exponent;
  const double size = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -size : size;
}

// Digits up to 2^53 and powers of ten up to 1e22 are exact doubles, so one division of them is rounded once,
// to the nearest double: what from_chars gives.
constexpr std::uint64_t exact_digits_max = std::uint64_t{1} << 53;
constexpr std::size_t exact_places_max = 22;
constexpr std::size_t digits_max = 19;  // the most the 64-bit sum holds without wrapping
// Indexed by the number of decimal places. Each stored power is an exact product; only the last
// multiplication, past 1e22, is inexact, and its result is not kept.
constexpr auto exact_powers_of_ten = [] {
  std::array<double, exact_places_max + 1> powers{};
  double power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a plain decimal (an optional "-", digits, then perhaps "." and digits) whose digits are exact in
// a double, the bulk of exchange prices and sizes; none for any other text, which from_chars reads.
std::optional<double> exact_plain_decimal(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  // For "-12.50" the sign is set aside, digits becomes 1250 and places 2, and 1250 / 100 gives
  // 12.5, negated at the end.
  const bool negative = at != end && *at == '-';
  at += negative ? 1 : 0;
  const char* const first = at;
  std::uint64_t digits = 0;  // wraps past 19 digits, which are refused below
  for (; at != end && is_digit(*at); ++at) {
    digits = digits * 10 + static_cast<std::uint64_t>(*at - '0');
  }
  std::size_t places = 0;
  // A point needs a digit on both sides here. ".5" and "5." are not refused for good; they fall
  // through to from_chars in parse_decimal_f64.
  if (at != end && *at == '.' && at != first) {
    const char* const fraction = ++at;
    for (; at != end && is_digit(*at); ++at) {
      digits = digits * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    places = static_cast<std::size_t>(at - fraction);
    if (places == 0) {
      return std::nullopt;
    }
  }
  // The pointer distance includes the point, which is taken off again. Leading zeros count as
  // digits, so a long "0.000..." may go the slower way.
  const auto count = static_cast<std::size_t>(at - first) - (places > 0 ? 1 : 0);
  // The count is tested as well as the sum because a sum that wrapped could look small enough.
  if (at != end || count == 0 || count > digits_max || digits > exact_digits_max || places > exact_places_max) {
    return std::nullopt;
  }
  const double value = static_cast<double>(digits) / exact_powers_of_ten[places];
  return negative ? -value : value;
}

// Applies a reader to member `key`, or gives `missing` when there is no such member.
template <typename Read>
auto read_member(const boost::json::value& object, std::string_view key, Read read,
                 std::invoke_result_t<Read, const boost::json::value&> missing) {
  // A value that is not an object is treated like an object without the key. A member that is
  // present but null does reach the reader, which decides what it gives.
  const auto* fields = object.if_object();
  const auto* member = fields == nullptr ? nullptr : fields->if_contains(key);
  return member == nullptr ? missing : read(*member);
}

}  // namespace

std::optional<std::int64_t> decimal_i64(std::string_view text) {
  // from_chars accepts no plus sign, so it is removed here. The digit test then keeps "+-5" from
  // passing as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') {
      return std::nullopt;
    }
  }
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text has to be one integer in range: "12.0", "12 " and an empty text all give none,
  // and so does a number too large for 64 bits.
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

std::int64_t parse_decimal_i64(std::string_view text) { return decimal_i64(text).value_or(0); }

std::optional<double> parse_decimal_f64(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-') || digits.starts_with('+')) {
      return std::nullopt;
    }
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  // The short path comes first and settles plain decimals. Exponents, very long digit strings and
  // the "inf" and "nan" spellings that from_chars accepts go on below.
  if (const auto exact = exact_plain_decimal(digits)) {
    return exact;
  }
  double number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Tested before the error code, because from_chars sets end past the number even when it is out
  // of range. "1e400x" is therefore refused here, while "1e400" goes on to become infinity.
  if (end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range) {
    return out_of_range_value(digits);
  }
  if (ec != std::errc{}) {
    return std::nullopt;
  }
  return number;
}

// Integers beyond 2^53 are rounded to the nearest representable double. Null, booleans, arrays and
// objects give 0.
double json_f64(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64: return static_cast<double>(value.get_int64());
    case boost::json::kind::uint64: return static_cast<double>(value.get_uint64());
    case boost::json::kind::double_: return value.get_double();
    case boost::json::kind::string: return parse_decimal_f64(value.get_string()).value_or(0.0);
    default: return 0.0;
  }
}

// An unsigned number above the signed maximum is held at that maximum, but a string beyond the
// range gives 0, as does a string with a fraction.
std::int64_t json_i64(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64: return value.get_int64();
    case boost::json::kind::uint64:
      return static_cast<std::int64_t>(
          std::min<std::uint64_t>(value.get_uint64(), std::numeric_limits<std::int64_t>::max()));
    case boost::json::kind::double_: return saturating_cast<std::int64_t>(value.get_double());
    case boost::json::kind::string: return parse_decimal_i64(value.get_string());
    default: return 0;
  }
}

// Goes through double, so a time sent as a string with a fraction or an exponent is read, where
// json_i64 would give 0.
std::int64_t json_time_from_f64(const boost::json::value& value) {
  return saturating_cast<std::int64_t>(json_f64(value));
}

// The match is exact and lower case: buy is 0, sell is 1, and "Buy" or a number gives none.
std::optional<std::uint8_t> buy_sell_side(const boost::json::value& value) {
  const auto* text = value.if_string();
  if (text != nullptr && *text == "buy") {
    return std::uint8_t{0};
  }
  if (text != nullptr && *text == "sell") {
    return std::uint8_t{1};
  }
  return std::nullopt;
}

// The lambda is needed because json_f64 is overloaded, and its bare name could not be passed as a
// template argument.
double json_f64(const boost::json::value& object, std::string_view key) {
  return read_member(object, key, [](const boost::json::value& v) { return json_f64(v); }, 0.0);
}

std::int64_t json_i64(const boost::json::value& object, std::string_view key) {
  return read_member(object, key, [](const boost::json::value& v) { return json_i64(v); }, std::int64_t{0});
}

std::int64_t json_time_from_f64(const boost::json::value& object, std::string_view key) {
  return read_member(object, key, [](const boost::json::value& v) { return json_time_from_f64(v); },
                     std::int64_t{0});
}

// A missing member and an unknown side both come back as none.
std::optional<std::uint8_t> buy_sell_side(const boost::json::value& object, std::string_view key) {
  return read_member(object, key, [](const boost::json::value& v) { return buy_sell_side(v); },
                     std::optional<std::uint8_t>{});
}

}  // namespace kestrune::readers
