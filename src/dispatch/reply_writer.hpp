// Writes a command's result as the JSON text of its reply, straight into one growing buffer: records in their
// field order, dynamic documents with the keys of every object sorted, absent optionals and non-finite numbers as
// null, lists as arrays (an empty one as []).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "types/json_write.hpp"
#include "types/shared_text.hpp"

namespace kestrune::dispatch {

// Result of a body that answers null.
struct Null {};

// A record result is written by its owner, in its field order: std::string T::to_json() const.
template <class T>
concept RecordReply = requires(const T& record) {
  { record.to_json() } -> std::same_as<std::string>;
};

// A large record appends its own text to the reply, sparing a copy: void T::append_json(std::string&) const.
template <class T>
concept AppendingReply = requires(const T& record, std::string& out) { record.append_json(out); };

// A result that already holds its reply's whole text as slices of kept texts hands them over:
// types::SharedText T::take_text() &&.
template <class T>
concept SlicedReply = AppendingReply<T> && requires(T record) {
  { std::move(record).take_text() } -> std::same_as<types::SharedText>;
};

// Declared together so each overload sees the others when nested (a list of pairs, an optional list).
template <class T>
void append_reply(std::string& out, const T& value);
template <class T>
void append_reply(std::string& out, const std::optional<T>& value);
template <class T>
void append_reply(std::string& out, const std::vector<T>& list);
template <class A, class B>
void append_reply(std::string& out, const std::pair<A, B>& pair);

template <class T>
void append_reply(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "null";
    return;
  }
  append_reply(out, *value);
}

// Room for a number and its comma: the longest double text is 24 bytes. A list of numbers reserves it once for all
// of them rather than growing its reply step by step.
inline constexpr std::size_t number_text_bytes = 25;

template <class T>
void append_reply(std::string& out, const std::vector<T>& list) {
  if constexpr (std::is_arithmetic_v<T>) {
    out.reserve(out.size() + list.size() * number_text_bytes + 2);
  }
  out += '[';
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (index > 0) {
      out += ',';
    }
    append_reply(out, list[index]);
  }
  out += ']';
}

template <class A, class B>
void append_reply(std::string& out, const std::pair<A, B>& pair) {
  out += '[';
  append_reply(out, pair.first);
  out += ',';
  append_reply(out, pair.second);
  out += ']';
}

template <class T>
void append_reply(std::string& out, const T& value) {
  if constexpr (std::same_as<T, Null>) {
    out += "null";
  } else if constexpr (std::same_as<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::integral<T>) {
    fmt::format_to(std::back_inserter(out), "{}", value);
  } else if constexpr (std::floating_point<T>) {
    types::append_f64(out, static_cast<double>(value));
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    types::append_json_string(out, value);
  } else if constexpr (std::same_as<T, boost::json::value>) {
    out += types::write_json(value);
  } else if constexpr (std::same_as<T, boost::json::object> || std::same_as<T, boost::json::array>) {
    out += types::write_json(boost::json::value(value));
  } else if constexpr (AppendingReply<T>) {
    value.append_json(out);
  } else {
    static_assert(RecordReply<T>, "a record result needs std::string to_json() const");
    out += value.to_json();
  }
}

// Replies are mostly small; the first allocation covers most of them.
inline constexpr std::size_t reply_first_capacity = 128;

template <class T>
std::string write_reply(const T& value) {
  std::string out;
  out.reserve(reply_first_capacity);
  append_reply(out, value);
  return out;
}

}  // namespace kestrune::dispatch
