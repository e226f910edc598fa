#include "types/json_write.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kestrune::types {
namespace {

// Magnitudes written in plain notation: 1e-5 <= |x| < 1e16, the decimal exponents -5 to 15 of the shortest form.
constexpr double plain_min = 1e-5;
constexpr double plain_limit = 1e16;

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
  std::array<char, 40> buf{};
  char* const first = buf.data();
  char* const last = first + buf.size();
  const double magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= plain_min && magnitude < plain_limit)) {
    // Here the shortest fixed form is already our plain layout; a whole value only lacks its ".0".
    char* const end = std::to_chars(first, last, value, std::chars_format::fixed).ptr;
    out.append(first, static_cast<std::size_t>(end - first));
    if (std::find(first, end, '.') == end) {
      out += ".0";
    }
    return;
  }
  // Shortest scientific form, e.g. "-1.5e-07": the mantissa as it is, the exponent without "+" or leading zeros.
  char* const end = std::to_chars(first, last, value, std::chars_format::scientific).ptr;
  const char* e_pos = std::find(first, end, 'e');
  out.append(first, static_cast<std::size_t>(e_pos - first));
  out += 'e';
  const char* exponent_text = e_pos + 1;
  if (*exponent_text == '+') {
    ++exponent_text;
  }
  int exponent = 0;
  std::from_chars(exponent_text, end, exponent);
  append_integer(out, exponent);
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
