// JSON text writing: typed records keep their field order, dynamic documents are written with the keys of every
// object in ascending byte order. Numbers never go through Boost.JSON's serializer (it writes 3.0 as "3E0").
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::types {

// Shortest text that reads back to the same double. A whole value keeps ".0" (3.0); plain decimal notation for
// 1e-5 <= |x| < 1e16, otherwise scientific without "+" or leading exponent zeros (1e16, 1.5e-7); NaN and the
// infinities are written as null.
void append_f64(std::string& out, double value);

// The same text as append_f64, found faster for a value rounded to `decimals` places (0 to 4) that has at most
// 15 significant digits; any other value takes append_f64's way.
void append_rounded_f64(std::string& out, double value, int decimals);

// append_f64 of std::round(value * 10^places) / 10^places, found faster for places 0 to 4: the text comes from
// the rounded whole number of units, without the division and the check append_rounded_f64 makes.
void append_f64_to_places(std::string& out, double value, int places);

void append_i64(std::string& out, std::int64_t value);

// Shortest text that reads back to the same double, never in exponent form and without a decimal point for a
// whole value (100, 0.5, 0.0000001), for cells that spreadsheets read as plain numbers; NaN and the infinities
// append nothing.
void append_decimal(std::string& out, double value);

// Appends a JSON string literal: quotes, backslashes and control characters escaped, everything else as is.
void append_json_string(std::string& out, std::string_view text);

// Compact JSON of a dynamic value, keys in ascending byte order at every level.
std::string write_json(const boost::json::value& value);

// The same, one member or element a line, indented two spaces a level, ": " after a key, empty arrays and
// objects as [] and {}, no line feed at the end: for files a user reads.
std::string write_json_pretty(const boost::json::value& value);

// A key written in the source as a literal. That it needs no escapes is checked when the program is compiled, so
// JsonText copies it between its quotes as it stands.
class JsonKey {
public:
  template <std::size_t N>
  consteval JsonKey(const char (&name)[N]) : name_(name, N - 1) {  // NOLINT: implicit, so that key("name") reads
    for (const char c : name_) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
        throw "a JsonKey needs no escapes";
      }
    }
  }
  constexpr std::string_view name() const { return name_; }

private:
  std::string_view name_;
};

// Builds compact JSON text member by member, in the order the caller writes them. Commas are placed for the
// caller; a value directly after key() belongs to that key.
class JsonText {
public:
  JsonText& begin_object();
  JsonText& end_object();
  JsonText& begin_array();
  JsonText& end_array();
  JsonText& key(JsonKey name);
  // Any other key (a std::string, a string_view), escaped as it needs; a literal takes the overload above.
  template <class Text>
    requires(std::convertible_to<const Text&, std::string_view> && !std::is_array_v<Text>)
  JsonText& key(const Text& name) {
    return escaped_key(name);
  }

  JsonText& i64(std::int64_t number);
  JsonText& u64(std::uint64_t number);
  JsonText& f64(double number);
  JsonText& opt_f64(std::optional<double> number);  // absent -> null
  JsonText& opt_i64(std::optional<std::int64_t> number);  // absent -> null
  JsonText& rounded_f64(double number, int decimals);  // as f64; see append_rounded_f64
  JsonText& f64_to_places(double number, int places);  // see append_f64_to_places
  JsonText& str(std::string_view text);
  JsonText& boolean(bool flag);
  JsonText& null();
  JsonText& value(const boost::json::value& dynamic);  // keys sorted, as write_json
  JsonText& raw(std::string_view json_text);           // a value already written as JSON text

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

private:
  void before_value();
  JsonText& escaped_key(std::string_view name);

  std::string out_;
  std::vector<bool> level_has_items_;  // one entry per open object or array
  bool after_key_ = false;
};

// The dynamic-value form of a float member: a number, or null when it is not finite.
boost::json::value f64_value(double number);

}  // namespace kestrune::types
