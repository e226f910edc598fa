// Writes a command's result as the JSON text of its reply: records in field order, dynamic documents with sorted
// keys, absent optionals and non-finite numbers as null, lists as arrays (empty ones as []).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "types/json_write.hpp"

namespace kestrune::app {

// Result of a body that answers null.
struct Null {};

// A record result is written by its owner: a free function found next to the record that writes one object,
//   void append_json(types::JsonText&, const T&);
template <class T>
concept RecordReply = requires(types::JsonText& out, const T& record) { append_json(out, record); };

// Declared together so each overload sees the others when nested (a list of pairs, an optional list).
template <class T>
void append_reply(types::JsonText& out, const T& value);
template <class T>
void append_reply(types::JsonText& out, const std::optional<T>& value);
template <class T>
void append_reply(types::JsonText& out, const std::vector<T>& list);
template <class A, class B>
void append_reply(types::JsonText& out, const std::pair<A, B>& pair);

template <class T>
void append_reply(types::JsonText& out, const std::optional<T>& value) {
  if (!value) {
    out.null();
    return;
  }
  append_reply(out, *value);
}

template <class T>
void append_reply(types::JsonText& out, const std::vector<T>& list) {
  out.begin_array();
  for (const auto& element : list) {
    append_reply(out, element);
  }
  out.end_array();
}

template <class A, class B>
void append_reply(types::JsonText& out, const std::pair<A, B>& pair) {
  out.begin_array();
  append_reply(out, pair.first);
  append_reply(out, pair.second);
  out.end_array();
}

template <class T>
void append_reply(types::JsonText& out, const T& value) {
  if constexpr (std::same_as<T, Null>) {
    out.null();
  } else if constexpr (std::same_as<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::signed_integral<T>) {
    out.i64(value);
  } else if constexpr (std::unsigned_integral<T>) {
    out.u64(value);
  } else if constexpr (std::floating_point<T>) {
    out.f64(static_cast<double>(value));
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    out.str(value);
  } else if constexpr (std::same_as<T, boost::json::value>) {
    out.value(value);
  } else if constexpr (std::same_as<T, boost::json::object> || std::same_as<T, boost::json::array>) {
    out.value(boost::json::value(value));
  } else {
    static_assert(RecordReply<T>, "a record result needs append_json(types::JsonText&, const T&)");
    append_json(out, value);
  }
}

template <class T>
std::string write_reply(const T& value) {
  types::JsonText out;
  append_reply(out, value);
  return out.take();
}

}  // namespace kestrune::app
