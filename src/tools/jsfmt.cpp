/*
 * Reads numbers out of text and writes them as read-out text, on top of std::from_chars and
 * std::to_chars. Parsing cuts out the longest numeric prefix by hand, converts it without its sign
 * and puts the sign back. Writing rests on to_fixed_text, which rounds a long decimal expansion
 * digit by digit; the percent, dollar, ratio and price writers choose scale, decimals and sign
 * around it.
 */
#include "tools/jsfmt.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "types/white_space.hpp"

namespace kestrune::tools {
namespace {

constexpr std::string_view infinity_word = "Infinity";
constexpr std::string_view not_available = "N/A";
// toFixed expands the float to this many decimals before rounding half up at the wanted one.
constexpr int expansion_decimals = 60;
// toFixed's own limit on decimals.
constexpr int max_decimals = 100;
// The integer part of the largest double has 309 digits; the point and the decimals come on top.
constexpr std::size_t fixed_buffer_bytes = 309 + 1 + max_decimals + 8;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives a length, not an end position; it is 0 when `from` is at the end, as after the point of
// "5.".
std::size_t digit_run(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_digit(text[end])) {
    ++end;
  }
  return end - from;
}

// The decimal exponent of the leading digit of `number` (digits, a point, an exponent), for telling an overflow
// from an underflow when the conversion is out of range. The exponent's digits saturate.
std::int64_t magnitude(std::string_view number) {
  const auto exponent_at = number.find_first_of("eE");
  const auto mantissa = number.substr(0, exponent_at);
  std::int64_t exponent = 0;
  if (exponent_at != std::string_view::npos) {
    // front() needs a character here: js_parse_float takes an "e" into the number only with digits
    // behind it.
    auto digits = number.substr(exponent_at + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') {
      digits.remove_prefix(1);
    }
    for (const char c : digits) {
      // The cap keeps a very long exponent from overflowing.
      exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), std::numeric_limits<std::int32_t>::max());
    }
    exponent = negative ? -exponent : exponent;
  }
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) {
    return std::numeric_limits<std::int64_t>::min();  // zero
  }
  // "123.4e2" has its point at 3 and its first digit at 0, so 2 + 2 = 4; "0.005" has them at 1 and
  // 4, so -3.
  const auto lead = first < point ? static_cast<std::int64_t>(point - first) - 1
                                  : -static_cast<std::int64_t>(first - point);
  return lead + exponent;
}

double convert_unsigned(std::string_view number) {
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // from_chars reports both directions with the same error, so the magnitude decides: "1e400"
    // becomes infinity, "1e-400" zero.
    return magnitude(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc{} || end != number.data() + number.size()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return value;
}

bool is_absent(std::optional<double> value) {
  return !value || std::isnan(*value);
}

// Digits with "," between each group of three from the right; a text that is not all digits stays as it is.
std::string group_thousands(std::string_view digits) {
  if (!std::ranges::all_of(digits, is_digit)) {
    return std::string(digits);
  }
  std::string grouped;
  for (std::size_t index = 0; index < digits.size(); ++index) {
    // With 7 digits the commas fall at index 1 (6 left) and index 4 (3 left): "1,234,567".
    if (index > 0 && (digits.size() - index) % 3 == 0) {
      grouped.push_back(',');
    }
    grouped.push_back(digits[index]);
  }
  return grouped;
}

// Counts from the first non-zero digit on, trailing zeros included: 4 for "0.01235", 5 for
// "1.0000".
std::size_t significant_digits(std::string_view fixed) {
  const auto first = fixed.find_first_of("123456789");
  if (first == std::string_view::npos) {
    return 0;
  }
  const auto tail = fixed.substr(first);
  return static_cast<std::size_t>(std::ranges::count_if(tail, is_digit));
}

// Clamps before the cast, because casting an infinity to an integer is undefined. price_text gets
// here with one for a price of minus infinity.
std::int32_t saturated_floor(double value) {
  const double floored = std::floor(value);
  if (std::isnan(floored)) {
    return 0;
  }
  return static_cast<std::int32_t>(std::clamp<double>(floored, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

double js_parse_float(std::string_view text) {
  const auto s = types::skip_white_space(text);
  if (s.empty()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const bool negative = s.front() == '-';
  const std::size_t sign = (s.front() == '+' || negative) ? 1 : 0;
  if (s.substr(sign).starts_with(infinity_word)) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  std::size_t end = sign;
  const auto whole_digits = digit_run(s, end);
  end += whole_digits;
  std::size_t fraction_digits = 0;
  if (end < s.size() && s[end] == '.') {
    fraction_digits = digit_run(s, end + 1);
    end += 1 + fraction_digits;
  }
  // Digits on one side of the point are enough, so "5." and ".5" are numbers, while "-" and "."
  // are not.
  if (whole_digits + fraction_digits == 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    std::size_t exponent_end = end + 1;
    if (exponent_end < s.size() && (s[exponent_end] == '+' || s[exponent_end] == '-')) {
      ++exponent_end;
    }
    const auto exponent_digits = digit_run(s, exponent_end);
    // An exponent without digits is left out of the number instead of spoiling it: "5e+" reads as
    // 5.
    if (exponent_digits > 0) {
      end = exponent_end + exponent_digits;
    }
  }
  // The sign stays out of the conversion because from_chars does not accept a "+"; negating
  // afterwards also keeps "-0" a negative zero.
  const double value = convert_unsigned(s.substr(sign, end - sign));
  return negative ? -value : value;
}

std::string to_fixed_text(double x, int decimals) {
  if (std::isnan(x)) {
    return "NaN";
  }
  if (std::isinf(x)) {
    return x < 0 ? "-Infinity" : "Infinity";
  }
  const int n = std::clamp(decimals, 0, max_decimals);
  std::array<char, fixed_buffer_bytes> buffer{};
  const int expansion = std::max(expansion_decimals, n);
  // Works on the absolute value, so halves round away from zero: -2.5 with no decimals gives "-3".
  // The buffer holds the largest double with the most decimals.
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(x), std::chars_format::fixed, expansion);
  const std::string_view expanded(buffer.data(), written.ptr);
  const auto point = expanded.find('.');
  // The digits are joined without their point so that a carry can run from the decimals into the
  // integer part.
  std::string digits(expanded.substr(0, point));
  digits.append(expanded.substr(point + 1, static_cast<std::size_t>(n)));
  // The first dropped digit alone decides. 1.005 is stored as 1.00499…, so at two decimals that
  // digit is 4 and nothing is added. With 60 or more decimals to_chars has already rounded.
  if (n < expansion && expanded[point + 1 + static_cast<std::size_t>(n)] >= '5') {
    auto at = digits.size();
    while (at > 0 && digits[at - 1] == '9') {
      digits[--at] = '0';
    }
    // Every digit was a 9: 9.999 at two decimals goes from "999" to "000" and then "1000", written
    // "10.00".
    if (at == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[at - 1];
    }
  }
  // The sign follows the unrounded value, so -0.001 at two decimals is "-0.00", while a negative
  // zero gets no sign.
  std::string text = x < 0 ? "-" : "";
  const auto whole = digits.size() - static_cast<std::size_t>(n);
  text.append(digits, 0, whole);
  if (n > 0) {
    text.push_back('.');
    text.append(digits, whole);
  }
  return text;
}

std::string signed_pct_text(std::optional<double> value, int decimals) {
  if (is_absent(value)) {
    return std::string(not_available);
  }
  return fmt::format("{}{}%", *value >= 0 ? "+" : "", to_fixed_text(*value, decimals));
}

std::string compact_usd_text(std::optional<double> value) {
  if (is_absent(value)) {
    return std::string(not_available);
  }
  const double v = *value;
  const double size = std::fabs(v);
  // The unit is chosen before rounding, so 999999 is written "$1000.0K".
  if (size >= 1e9) {
    return fmt::format("${}B", to_fixed_text(v / 1e9, 2));
  }
  if (size >= 1e6) {
    return fmt::format("${}M", to_fixed_text(v / 1e6, 2));
  }
  if (size >= 1e3) {
    return fmt::format("${}K", to_fixed_text(v / 1e3, 1));
  }
  return fmt::format("${}", to_fixed_text(v, 2));
}

std::string ratio_x_text(std::optional<double> value) {
  if (is_absent(value)) {
    return std::string(not_available);
  }
  return fmt::format("{}x", to_fixed_text(*value, 2));
}

std::string price_text(std::optional<double> value) {
  if (is_absent(value)) {
    return std::string(not_available);
  }
  const double v = *value;
  if (v >= 1) {
    const auto fixed = to_fixed_text(v, 4);
    const auto point = fixed.find('.');
    auto fraction = point == std::string::npos ? std::string{} : fixed.substr(point + 1);
    // For all zeros the search gives npos, and adding 1 wraps to 0, so the whole fraction goes and
    // 5 is written "$5".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    const auto whole = group_thousands(std::string_view(fixed).substr(0, point));
    return fraction.empty() ? fmt::format("${}", whole) : fmt::format("${}.{}", whole, fraction);
  }
  // Zero has no leading digit for the logarithm below, which would end in 100 decimals.
  if (v == 0) {
    return "$0.00";
  }
  // Four significant digits: the decimals follow the magnitude, one fewer when rounding added a digit.
  constexpr int significant = 4;
  const double size = std::fabs(v);
  // For 0.0123456 the floor of the logarithm is -2, so k is 5 and the text "0.01235". From 10000
  // up in size k is negative, so no decimals are written and all integer digits stay.
  const std::int64_t k = std::int64_t{significant - 1} - saturated_floor(std::log10(size));
  const int d = static_cast<int>(std::clamp<std::int64_t>(k, 0, max_decimals));
  auto fixed = to_fixed_text(size, d);
  // 0.99996 gets k = 4 and rounds to "1.0000", five digits, so it is written again as "1.000". A
  // positive k keeps d - 1 from going below zero.
  if (k > 0 && significant_digits(fixed) > significant) {
    fixed = to_fixed_text(size, d - 1);
  }
  return fmt::format("${}{}", v < 0 ? "-" : "", fixed);
}

}  // namespace kestrune::tools
