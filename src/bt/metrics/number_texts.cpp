/*
 * Turns doubles into the panel's texts. js_to_fixed does the basic rounding through std::to_chars,
 * and the four-digit, percentage, dollar and ratio writers build on it. The optional-taking
 * writers first send absent and NaN values to "N/A", so only real numbers and infinities reach the
 * formatting.
 */
#include "bt/metrics/number_texts.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace kestrune::bt {
namespace {

constexpr std::string_view not_available = "N/A";
// The integer part of the largest double has 309 digits.
constexpr std::size_t max_integer_digits = 309;
// "-1.234e-308": the four-digit scientific form of any double.
constexpr std::size_t scientific4_bytes = 16;

bool is_absent(std::optional<double> x) {
  return !x || std::isnan(*x);
}

// Expects a value already known not to be finite: any finite one would come out as an infinity.
std::string non_finite_text(double x) {
  if (std::isnan(x)) {
    return "NaN";
  }
  return x < 0 ? "-inf" : "inf";
}

// "1234567" → "1,234,567"; the text holds digits only.
std::string grouped(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t index = 0; index < digits.size(); ++index) {
    // A comma goes in when the digits still to come are a multiple of three; the index check keeps
    // "123456" from starting with one.
    if (index > 0 && (digits.size() - index) % 3 == 0) {
      out.push_back(',');
    }
    out.push_back(digits[index]);
  }
  return out;
}

}  // namespace

std::string js_to_fixed(double x, std::uint16_t decimals) {
  if (!std::isfinite(x)) {
    return non_finite_text(x);
  }
  if (x == 0) {
    x = 0.0;  // drops the sign of a negative zero
  }
  // std::to_chars with a precision rounds the exact binary value, ties to even.
  std::string text(1 + max_integer_digits + 1 + decimals, '\0');
  // The buffer holds a sign, the longest integer part, a point and the decimals, 313 bytes for two
  // decimals, so the conversion cannot run out of room.
  const auto [end, error] =
      std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::fixed, decimals);
  assert(error == std::errc{});
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

std::string js_to_precision4(double x) {
  if (!std::isfinite(x)) {
    return non_finite_text(x);
  }
  if (x == 0) {
    return "0.000";
  }
  // The zero fill matters: the text is shorter than the buffer, so a null byte follows it and
  // std::atoi stops there.
  std::array<char, scientific4_bytes> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::scientific, 3);
  assert(error == std::errc{});
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const auto e_at = scientific.find('e');
  // The exponent of the rounded form, so that 0.999996 counts as 1.000 (exponent 0), not 9.99996e-1.
  const int exponent = std::atoi(scientific.data() + e_at + 1);
  // In this range 3 - exponent runs from 0 to 9, so the cast cannot wrap. 0.05 has exponent -2 and
  // gets five decimals, "0.05000".
  if (exponent >= -6 && exponent <= 3) {
    return js_to_fixed(x, static_cast<std::uint16_t>(3 - exponent));
  }
  // std::to_chars pads the exponent to two digits ("1.234e-07"), so it is rebuilt without padding
  // as "1.234e-7".
  std::string text(scientific.substr(0, e_at));
  text += exponent < 0 ? "e-" : "e+";
  text += std::to_string(std::abs(exponent));
  return text;
}

std::string format_signed_pct(std::optional<double> x, std::uint16_t decimals) {
  if (is_absent(x)) {
    return std::string(not_available);
  }
  // The sign is chosen before rounding, so 0.001 with two decimals reads "+0.00%" and -0.001 reads
  // "-0.00%".
  return (*x >= 0 ? "+" : "") + js_to_fixed(*x, decimals) + "%";
}

std::string format_compact_usd(std::optional<double> x) {
  if (is_absent(x)) {
    return std::string(not_available);
  }
  const double magnitude = std::abs(*x);
  if (magnitude >= 1e9) {
    return "$" + js_to_fixed(*x / 1e9, 2) + "B";
  }
  if (magnitude >= 1e6) {
    return "$" + js_to_fixed(*x / 1e6, 2) + "M";
  }
  if (magnitude >= 1e3) {
    return "$" + js_to_fixed(*x / 1e3, 1) + "K";
  }
  return "$" + js_to_fixed(*x, 2);
}

std::string format_usd_price(std::optional<double> x) {
  if (is_absent(x)) {
    return std::string(not_available);
  }
  // Negative prices take this branch too, so -250 reads "$-250.0", and only positive infinity can
  // reach the next check.
  if (*x < 1) {
    return "$" + js_to_precision4(*x);
  }
  // The trimming below needs a decimal point, which "inf" lacks.
  if (std::isinf(*x)) {
    return "$" + non_finite_text(*x);
  }
  std::string text = js_to_fixed(*x, 4);
  const auto point = text.find('.');
  // "1234.5000" keeps ".5". In "2.0000" the last character that is not a zero is the point itself,
  // so the fraction ends up empty and the text is "$2".
  auto fraction_end = text.find_last_not_of('0');
  if (fraction_end == point) {
    fraction_end = point - 1;  // a bare point goes with its zeros
  }
  const std::string_view integer(text.data(), point);
  const std::string_view fraction(text.data() + point, fraction_end + 1 - point);
  return "$" + grouped(integer) + std::string(fraction);
}

std::string format_ratio_x(std::optional<double> x) {
  if (is_absent(x)) {
    return std::string(not_available);
  }
  return js_to_fixed(*x, 2) + "x";
}

}  // namespace kestrune::bt
