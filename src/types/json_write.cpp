#include "types/json_write.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kestrune::types {
namespace {

// Decimal exponents written in plain notation: 1e-5 <= |x| < 1e16.
constexpr int plain_min_exponent = -5;
constexpr int plain_max_exponent = 15;

template <typename Integer>
void append_integer(std::string& out, Integer number) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), number);
  out.append(buf.data(), end);
}

}  // namespace

void append_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.5e-07"; then laid out by our own rules.
  std::array<char, 40> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  // At most 17 significant digits; a fixed buffer keeps the hot path free of allocation.
  std::array<char, 24> digit_buf{};
  std::size_t count = 0;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') {
      digit_buf[count++] = c;
    }
  }
  const std::string_view digits(digit_buf.data(), count);
  int exponent = 0;
  auto exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') {
    exp_text.remove_prefix(1);
  }
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (exponent < plain_min_exponent || exponent > plain_max_exponent) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    append_integer(out, exponent);
    return;
  }
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  const auto whole_digits = static_cast<std::size_t>(exponent + 1);
  if (count > whole_digits) {
    out += digits.substr(0, whole_digits);
    out += '.';
    out += digits.substr(whole_digits);
  } else {
    out += digits;
    out.append(whole_digits - count, '0');
    out += ".0";
  }
}

void append_i64(std::string& out, std::int64_t value) {
  append_integer(out, value);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string write_json(const boost::json::value& value) {
  return JsonText{}.value(value).take();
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

JsonText& JsonText::key(std::string_view name) {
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

JsonText& JsonText::opt_f64(std::optional<double> number) {
  return number ? f64(*number) : null();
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
      const auto& object = dynamic.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(object.size());
      for (const auto& member : object) {
        members.push_back(&member);
      }
      // string_view compares bytes as unsigned char, which is the byte order we promise.
      std::ranges::sort(members, {}, [](const boost::json::key_value_pair* m) { return std::string_view(m->key()); });
      begin_object();
      for (const auto* member : members) {
        key(member->key());
        value(member->value());
      }
      return end_object();
    }
  }
  return *this;
}

boost::json::value f64_value(double number) {
  if (!std::isfinite(number)) {
    return nullptr;
  }
  return number;
}

}  // namespace kestrune::types
