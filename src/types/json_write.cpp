#include "types/json_write.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

namespace kestrune::types {
namespace {

// Plain notation for the decimal exponents -5 to 15 of the shortest form's leading digit: 1e-5 <= |x| < 1e16.
constexpr int plain_min_exponent = -5;
constexpr int plain_max_exponent = 15;

// "00" to "99": digits are written two at a time.
constexpr auto digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int value = 0; value < 100; ++value) {
    pairs[static_cast<std::size_t>(2 * value)] = static_cast<char>('0' + value / 10);
    pairs[static_cast<std::size_t>(2 * value + 1)] = static_cast<char>('0' + value % 10);
  }
  return pairs;
}();

void put_pair(char* out, std::uint32_t value) { std::memcpy(out, &digit_pairs[2 * value], 2); }

// Writes value's digits so that they end at `end`; returns where they begin.
char* put_digits_before(char* end, std::uint32_t value) {
  while (value >= 100) {
    end -= 2;
    put_pair(end, value % 100);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    put_pair(end, value);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// Copies are of this fixed length, past the end of what counts, so that they compile to a few moves instead of a
// call; every buffer they touch has room for it.
constexpr std::size_t copy_bytes = 24;

// Writes value's digits so that they end at `end`, eight at a time in 32-bit steps (twice as fast as one chain of
// 64-bit divisions); returns where they begin.
char* put_u64_before(char* end, std::uint64_t value) {
  constexpr std::uint64_t eight_digits = 100000000;
  while (value >= eight_digits) {
    const auto low = static_cast<std::uint32_t>(value % eight_digits);
    put_pair(end - 8, low / 1000000);
    put_pair(end - 6, low / 10000 % 100);
    put_pair(end - 4, low / 100 % 100);
    put_pair(end - 2, low % 100);
    end -= 8;
    value /= eight_digits;
  }
  return put_digits_before(end, static_cast<std::uint32_t>(value));
}

constexpr std::array<std::uint64_t, 5> unit_powers = {1, 10, 100, 1000, 10000};
// A decimal of at most 15 significant digits is the shortest text of the double nearest it (no other decimal that
// short reads back to that double), so a rounded value's digits come straight from its whole number of units.
constexpr std::uint64_t max_units = 1'000'000'000'000'000;
constexpr double max_units_f64 = 1e15;

// std::round(scaled) for 0 <= scaled < max_units_f64, halves away from zero, without std::round's call: the
// difference from the truncated value is exact in that range.
std::uint64_t round_units(double scaled) {
  auto units = static_cast<std::uint64_t>(scaled);
  if (scaled - static_cast<double>(units) >= 0.5) {
    ++units;
  }
  return units;
}

// The shortest text of units / 10^places (places 0 to 4, units < max_units), sign included.
void append_units(std::string& out, std::uint64_t units, int places, bool negative) {
  // Divisions by constants, which compile to multiplications.
  std::uint64_t whole = units;
  switch (places) {
    case 1: whole = units / 10; break;
    case 2: whole = units / 100; break;
    case 3: whole = units / 1000; break;
    case 4: whole = units / 10000; break;
    default: break;
  }
  const auto fraction = static_cast<std::uint32_t>(units - whole * unit_powers[static_cast<std::size_t>(places)]);
  std::array<char, 40> buf;  // NOLINT: only what is written is appended
  char* const point = buf.data() + 24;
  char* first = put_u64_before(point, whole);
  if (negative) {
    *--first = '-';
  }
  *point = '.';
  // The fraction as four digits, zeros padding it on the right, of which the trailing zeros are dropped but one.
  const auto four = fraction * static_cast<std::uint32_t>(unit_powers[static_cast<std::size_t>(4 - places)]);
  put_pair(point + 1, four / 100);
  put_pair(point + 3, four % 100);
  const int kept = four % 1000 == 0 ? 1 : four % 100 == 0 ? 2 : four % 10 == 0 ? 3 : 4;
  out.append(first, static_cast<std::size_t>(point + 1 + kept - first));
}

template <typename Integer>
void append_integer(std::string& out, Integer number) {
  std::array<char, 24> buf{};
  char* const end = buf.data() + buf.size();
  auto magnitude = static_cast<std::uint64_t>(number);
  bool negative = false;
  if constexpr (std::is_signed_v<Integer>) {
    negative = number < 0;
    if (negative) {
      magnitude = std::uint64_t{0} - magnitude;  // in unsigned arithmetic, so the lowest int64 has one too
    }
  }
  char* first = put_u64_before(end, magnitude);
  if (negative) {
    *--first = '-';
  }
  out.append(first, static_cast<std::size_t>(end - first));
}

// An object's members in ascending byte order of their keys; string_view compares bytes as unsigned char.
std::vector<const boost::json::key_value_pair*> sorted_members(const boost::json::object& object) {
  std::vector<const boost::json::key_value_pair*> members;
  members.reserve(object.size());
  for (const auto& member : object) {
    members.push_back(&member);
  }
  std::ranges::sort(members, {}, [](const boost::json::key_value_pair* m) { return std::string_view(m->key()); });
  return members;
}

void append_indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(2 * depth), ' '); }

void append_pretty(std::string& out, const boost::json::value& value, int depth) {
  if (const auto* array = value.if_array(); array && !array->empty()) {
    out += "[\n";
    for (std::size_t index = 0; index < array->size(); ++index) {
      append_indent(out, depth + 1);
      append_pretty(out, (*array)[index], depth + 1);
      out += index + 1 < array->size() ? ",\n" : "\n";
    }
    append_indent(out, depth);
    out += ']';
    return;
  }
  if (const auto* object = value.if_object(); object && !object->empty()) {
    const auto members = sorted_members(*object);
    out += "{\n";
    for (std::size_t index = 0; index < members.size(); ++index) {
      append_indent(out, depth + 1);
      append_json_string(out, members[index]->key());
      out += ": ";
      append_pretty(out, members[index]->value(), depth + 1);
      out += index + 1 < members.size() ? ",\n" : "\n";
    }
    append_indent(out, depth);
    out += '}';
    return;
  }
  out += write_json(value);
}

}  // namespace

void append_decimal(std::string& out, double value) {
  if (!std::isfinite(value)) {
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  const std::string digits = fmt::format("{}", decimal.significand);
  const auto digit_count = static_cast<int>(digits.size());
  // value = digits * 10^exponent
  const int exponent = decimal.exponent;
  if (std::signbit(value)) {
    out += '-';
  }
  if (exponent >= 0) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent), '0');
  } else if (-exponent < digit_count) {
    const auto whole = static_cast<std::size_t>(digit_count + exponent);
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - digit_count), '0');
    out += digits;
  }
}

void append_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest digits that read back to the same double, as std::to_chars finds them (nearest, ties to even), at
  // about three times its speed; the reply writer spends most of its time here. The sign is not read.
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  std::array<char, 64> digits_buf{};
  char* const digits_end = digits_buf.data() + 32;
  const char* const digits = put_u64_before(digits_end, decimal.significand);
  const auto digit_count = static_cast<int>(digits_end - digits);
  // value = digits * 10^exponent; the leading digit stands at 10^leading.
  const int exponent = decimal.exponent;
  const int leading = exponent + digit_count - 1;

  std::array<char, 64> buf;  // NOLINT: only what is written is appended
  char* end = buf.data();
  if (std::signbit(value)) {
    *end++ = '-';
  }
  const bool plain =
      decimal.significand == 0 || (leading >= plain_min_exponent && leading <= plain_max_exponent);
  if (plain) {
    if (exponent >= 0) {
      std::memcpy(end, digits, copy_bytes);  // 3.0, 1500.0
      end += digit_count;
      std::memcpy(end, "0000000000000000", 16);
      end += exponent;
      std::memcpy(end, ".0", 2);
      end += 2;
    } else if (leading >= 0) {
      const int whole = leading + 1;  // 12.5
      std::memcpy(end, digits, copy_bytes);
      end[whole] = '.';
      std::memcpy(end + whole + 1, digits + whole, copy_bytes);
      end += digit_count + 1;
    } else {
      std::memcpy(end, "0.0000", 6);  // 0.0015
      end += 1 - leading;
      std::memcpy(end, digits, copy_bytes);
      end += digit_count;
    }
  } else {
    *end++ = digits[0];  // 1e16, -1.5e-7
    if (digit_count > 1) {
      *end++ = '.';
      std::memcpy(end, digits + 1, copy_bytes);
      end += digit_count - 1;
    }
    *end++ = 'e';
  }
  out.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
  if (!plain) {
    append_integer(out, leading);
  }
}

void append_rounded_f64(std::string& out, double value, int decimals) {
  if (decimals >= 0 && decimals < static_cast<int>(unit_powers.size()) && std::isfinite(value)) {
    const auto scale = static_cast<double>(unit_powers[static_cast<std::size_t>(decimals)]);
    const double magnitude = std::abs(value);
    if (magnitude * scale < max_units_f64) {
      const auto units = round_units(magnitude * scale);
      if (units < max_units && static_cast<double>(units) / scale == magnitude) {
        append_units(out, units, decimals, std::signbit(value));
        return;
      }
    }
  }
  append_f64(out, value);
}

void append_f64_to_places(std::string& out, double value, int places) {
  const bool listed = places >= 0 && places < static_cast<int>(unit_powers.size());
  const double scale =
      listed ? static_cast<double>(unit_powers[static_cast<std::size_t>(places)]) : std::pow(10.0, places);
  // The rounded value is units / scale, whose text comes from the units as append_rounded_f64's does.
  if (listed && std::abs(value) * scale < max_units_f64) {
    const auto units = round_units(std::abs(value) * scale);
    if (units < max_units) {
      append_units(out, units, places, std::signbit(value));
      return;
    }
  }
  append_f64(out, std::round(value * scale) / scale);
}

void append_i64(std::string& out, std::int64_t value) {
  append_integer(out, value);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Runs of bytes that need no escape are appended whole: keys and most texts are one such run.
  std::size_t pending = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.append(text.data() + pending, at - pending);
    pending = at + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
  }
  out.append(text.data() + pending, text.size() - pending);
  out += '"';
}

std::string write_json(const boost::json::value& value) {
  return JsonText{}.value(value).take();
}

std::string write_json_pretty(const boost::json::value& value) {
  std::string out;
  append_pretty(out, value, 0);
  return out;
}

void JsonText::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!level_has_items_.empty()) {
    if (level_has_items_.back()) {
      out_ += ',';
    }
    level_has_items_.back() = true;
  }
}

JsonText& JsonText::begin_object() {
  before_value();
  out_ += '{';
  level_has_items_.push_back(false);
  return *this;
}

JsonText& JsonText::end_object() {
  assert(!level_has_items_.empty() && !after_key_);
  out_ += '}';
  level_has_items_.pop_back();
  return *this;
}

JsonText& JsonText::begin_array() {
  before_value();
  out_ += '[';
  level_has_items_.push_back(false);
  return *this;
}

JsonText& JsonText::end_array() {
  assert(!level_has_items_.empty() && !after_key_);
  out_ += ']';
  level_has_items_.pop_back();
  return *this;
}

JsonText& JsonText::key(JsonKey name) {
  before_value();
  out_ += '"';
  out_ += name.name();
  out_ += "\":";
  after_key_ = true;
  return *this;
}

JsonText& JsonText::escaped_key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonText& JsonText::i64(std::int64_t number) {
  before_value();
  append_integer(out_, number);
  return *this;
}

JsonText& JsonText::u64(std::uint64_t number) {
  before_value();
  append_integer(out_, number);
  return *this;
}

JsonText& JsonText::f64(double number) {
  before_value();
  append_f64(out_, number);
  return *this;
}

JsonText& JsonText::rounded_f64(double number, int decimals) {
  before_value();
  append_rounded_f64(out_, number, decimals);
  return *this;
}

JsonText& JsonText::f64_to_places(double number, int places) {
  before_value();
  append_f64_to_places(out_, number, places);
  return *this;
}

JsonText& JsonText::opt_f64(std::optional<double> number) {
  return number ? f64(*number) : null();
}

JsonText& JsonText::opt_i64(std::optional<std::int64_t> number) {
  return number ? i64(*number) : null();
}

JsonText& JsonText::str(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

JsonText& JsonText::boolean(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonText& JsonText::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonText& JsonText::value(const boost::json::value& dynamic) {
  switch (dynamic.kind()) {
    case boost::json::kind::null: return null();
    case boost::json::kind::bool_: return boolean(dynamic.get_bool());
    case boost::json::kind::int64: return i64(dynamic.get_int64());
    case boost::json::kind::uint64: return u64(dynamic.get_uint64());
    case boost::json::kind::double_: return f64(dynamic.get_double());
    case boost::json::kind::string: return str(dynamic.get_string());
    case boost::json::kind::array:
      begin_array();
      for (const auto& element : dynamic.get_array()) {
        value(element);
      }
      return end_array();
    case boost::json::kind::object: {
      begin_object();
      for (const auto* member : sorted_members(dynamic.get_object())) {
        key(member->key());
        value(member->value());
      }
      return end_object();
    }
  }
  return *this;
}

JsonText& JsonText::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

boost::json::value f64_value(double number) {
  if (!std::isfinite(number)) {
    return nullptr;
  }
  return number;
}

}  // namespace kestrune::types
