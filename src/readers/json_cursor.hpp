// Reads JSON text straight into typed records, one value at a time, without a value tree: nested records, lists,
// optional values, an object by key (other keys skipped, a key twice refused) or an array by position. Every
// failure of stored text ends in " at line {} column {}"; a parsed value is read through its text in value mode,
// whose failures carry no position. At most 127 arrays and objects are open at once while values are read; a
// skipped value is walked without recursion and does not count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "types/json_read.hpp"
#include "types/record_text.hpp"

namespace kestrune::readers {

using types::Found;
using types::key_index;

class JsonCursor {
public:
  // Text is stored text; value is the text of a parsed value (value_text), which holds no key twice and no
  // syntax error, so failures name no position, an array too long for its record says its length and a number
  // beyond the float range is the infinity the value held.
  enum class Mode { text, value };

  explicit JsonCursor(std::string_view text, Mode mode = Mode::text) : text_(text), mode_(mode) {}

  // The next value's first character after white space; the end of the text fails.
  std::expected<char, std::string> peek();
  // Takes a null when one comes next.
  bool take_null();

  // Scalars by the strict rules of json_read: no conversion between JSON types, integers only from integer
  // literals in range.
  std::expected<std::string, std::string> text();
  std::expected<double, std::string> f64();
  std::expected<std::int64_t, std::string> i64();
  std::expected<std::int32_t, std::string> i32();
  std::expected<std::uint32_t, std::string> u32();
  std::expected<std::uint64_t, std::string> u64();
  std::expected<bool, std::string> boolean();

  // A record: its object form, each known key's value read by field(index), or its array form, field(index) for
  // the values in order; a value past the last field is "trailing characters" ("invalid length {}, expected fewer
  // elements in array" in value mode). Anything else is the type error naming `expected` ("struct Page"). A field
  // whose `required` is true has no default: an object without it is "missing field `{}`" (the first of `keys`
  // missing), an array ending before it "invalid length {}, expected {} with {} elements". No `required`: every
  // field has a default.
  template <class Field>
  std::optional<std::string> record(std::string_view expected, std::span<const std::string_view> keys, Field field) {
    return record(expected, keys, {}, field);
  }
  template <class Field>
  std::optional<std::string> record(std::string_view expected, std::span<const std::string_view> keys,
                                    std::span<const bool> required, Field field);

  // A list: each element through element().
  template <class Element>
  std::optional<std::string> list(Element element);

  // A map: each member through entry(key); a key twice keeps the later value.
  template <class Entry>
  std::optional<std::string> map(Entry entry);

  // The rest of the text is white space, else "trailing characters".
  std::optional<std::string> finish();

  // The message with the current position (none in value mode).
  std::string fail(std::string_view message) const;

private:
  enum class Open { object, array };

  // After a record's object: the first required field not seen.
  std::optional<std::string> missing_field(std::span<const std::string_view> keys, std::span<const bool> required,
                                           const std::vector<bool>& seen) const;
  // After a record's array of `count` values: too many, or one ending before a required field.
  std::optional<std::string> array_length(std::string_view expected, std::span<const std::string_view> keys,
                                          std::span<const bool> required, std::size_t count) const;

  // The next value as a Found; of an array or object only the bracket is taken.
  std::expected<Found, std::string> scalar();
  std::optional<std::string> open();
  // The members of the object or the elements of the array that starts here, each through the callback.
  template <class Member>
  std::optional<std::string> members(Member member);
  template <class Element>
  std::optional<std::string> elements(Element element);
  // The type error for the value that starts here.
  std::optional<std::string> wrong_type(std::string_view expected);
  // The next member's key after '{' or ','; none at '}' (consumed).
  std::expected<std::optional<std::string>, std::string> next_key(bool first);
  // Whether another element follows after '[' or ','; false at ']' (consumed).
  std::expected<bool, std::string> next_element(bool first);
  std::optional<std::string> skip_value();
  std::optional<std::string> string_into(std::string& out);
  std::expected<Found, std::string> number();
  std::optional<std::string> literal(std::string_view word);
  void skip_space();
  template <class Reader>
  auto scalar_as(Reader reader) -> decltype(reader(Found{}));
  template <class T>
  std::expected<T, std::string> placed(std::expected<T, std::string> read) const;

  std::string_view text_;
  Mode mode_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
  std::string scratch_;  // the last string read as a scalar
  std::string number_;   // the literal of the last big integer
};

template <class Member>
std::optional<std::string> JsonCursor::members(Member member) {
  if (auto error = open()) {
    return error;
  }
  for (bool first = true;; first = false) {
    auto key = next_key(first);
    if (!key) {
      return std::move(key.error());
    }
    if (!*key) {
      return std::nullopt;
    }
    if (auto error = member(std::move(**key))) {
      return error;
    }
  }
}

template <class Element>
std::optional<std::string> JsonCursor::elements(Element element) {
  if (auto error = open()) {
    return error;
  }
  for (std::size_t index = 0;; ++index) {
    auto more = next_element(index == 0);
    if (!more) {
      return std::move(more.error());
    }
    if (!*more) {
      return std::nullopt;
    }
    if (auto error = element(index)) {
      return error;
    }
  }
}

template <class Field>
std::optional<std::string> JsonCursor::record(std::string_view expected, std::span<const std::string_view> keys,
                                              std::span<const bool> required, Field field) {
  auto first = peek();
  if (!first) {
    return std::move(first.error());
  }
  if (*first == '{') {
    std::vector<bool> seen(keys.size(), false);
    auto error = members([&](std::string key) -> std::optional<std::string> {
      const auto index = key_index(keys, key);
      if (index == keys.size()) {
        return skip_value();
      }
      if (seen[index]) {
        return fail("duplicate field `" + key + "`");
      }
      seen[index] = true;
      return field(index);
    });
    return error ? error : missing_field(keys, required, seen);
  }
  if (*first == '[') {
    std::size_t count = 0;
    auto error = elements([&](std::size_t index) -> std::optional<std::string> {
      count = index + 1;
      if (index < keys.size()) {
        return field(index);
      }
      return mode_ == Mode::text ? fail("trailing characters") : skip_value();
    });
    return error ? error : array_length(expected, keys, required, count);
  }
  return wrong_type(expected);
}

template <class Element>
std::optional<std::string> JsonCursor::list(Element element) {
  auto first = peek();
  if (!first) {
    return std::move(first.error());
  }
  if (*first != '[') {
    return wrong_type("a sequence");
  }
  return elements([&](std::size_t) { return element(); });
}

template <class Entry>
std::optional<std::string> JsonCursor::map(Entry entry) {
  auto first = peek();
  if (!first) {
    return std::move(first.error());
  }
  if (*first != '{') {
    return wrong_type("a map");
  }
  return members(entry);
}

// The text value mode reads: members in the value's order, integers as integers, floats in a form that reads back
// to the same double (the infinities as numbers beyond the float range).
std::string value_text(const boost::json::value& value);

// A whole document: one value through read(cursor), then only white space.
template <class T, class Read>
std::expected<T, std::string> read_document(std::string_view text, Read read,
                                            JsonCursor::Mode mode = JsonCursor::Mode::text) {
  JsonCursor cursor(text, mode);
  T out{};
  if (auto error = read(cursor, out)) {
    return std::unexpected(std::move(*error));
  }
  if (auto error = cursor.finish()) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// A parsed value, by the same rules as its text.
template <class T, class Read>
std::expected<T, std::string> read_value(const boost::json::value& value, Read read) {
  return read_document<T>(value_text(value), read, JsonCursor::Mode::value);
}

}  // namespace kestrune::readers
