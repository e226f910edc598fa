// The script (TypeScript) type of a body's reply, as the reply writer writes the body's result: null for none,
// boolean, number, string, lists as T[], pairs as [A, B], optionals as T | null; a record as the script type it
// declares beside its writer, unknown when it declares none; dynamic JSON as unknown and a dynamic array as
// unknown[] (an object stays unknown, which the page may cast to the interface of the document it reads). A
// result in std::expected or an awaitable answers as its value.
// A double is a number: the writers write one that is not finite as null, which only a fault upstream gives
// a plain number; a record field that is not finite in the normal course is typed number | null.
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>

#include "dispatch/reply_writer.hpp"
#include "types/joined_text.hpp"

namespace kestrune::dispatch {

// A record says what its writer writes: static constexpr std::string_view script_type, an object type
// ("{ key: type; ... }") that names every key the writer writes, with the type of the values it writes there.
template <class T>
concept ScriptTypedRecord = (RecordReply<T> || AppendingReply<T>) && requires {
  { T::script_type } -> std::convertible_to<std::string_view>;
};

namespace detail {

inline constexpr std::string_view or_null = " | null";
inline constexpr std::string_view list_of = "[]";
inline constexpr std::string_view open_group = "(";
inline constexpr std::string_view close_group = ")";
inline constexpr std::string_view open_tuple = "[";
inline constexpr std::string_view tuple_gap = ", ";
inline constexpr std::string_view close_tuple = "]";

template <class T>
constexpr std::string_view plain_reply_type() {
  if constexpr (std::is_void_v<T> || std::same_as<T, Null>) {
    return "null";
  } else if constexpr (std::same_as<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    return "string";
  } else if constexpr (std::same_as<T, boost::json::array>) {
    return "unknown[]";
  } else if constexpr (ScriptTypedRecord<T>) {
    static_assert(std::string_view(T::script_type).starts_with('{'), "a record's script type is an object type");
    return T::script_type;
  } else {
    return "unknown";  // a dynamic value, or a record that declares no script type
  }
}

// value is the type's text; is_union says it is "A | B" at its top, which a list of it has to bracket.
template <class T>
struct ReplyType {
  static constexpr std::string_view value = plain_reply_type<T>();
  static constexpr bool is_union = false;
};

template <class T>
struct ReplyType<std::optional<T>> {
  static constexpr std::string_view value = types::joined_text<ReplyType<T>::value, or_null>;
  static constexpr bool is_union = true;
};

template <class T>
struct ReplyType<std::vector<T>> {
  static constexpr std::string_view value =
      ReplyType<T>::is_union ? types::joined_text<open_group, ReplyType<T>::value, close_group, list_of>
                             : types::joined_text<ReplyType<T>::value, list_of>;
  static constexpr bool is_union = false;
};

template <class A, class B>
struct ReplyType<std::pair<A, B>> {
  static constexpr std::string_view value =
      types::joined_text<open_tuple, ReplyType<A>::value, tuple_gap, ReplyType<B>::value, close_tuple>;
  static constexpr bool is_union = false;
};

template <class T>
struct ReplyType<std::expected<T, std::string>> : ReplyType<T> {};

template <class T, class E>
struct ReplyType<boost::asio::awaitable<T, E>> : ReplyType<T> {};

}  // namespace detail

template <class Result>
inline constexpr std::string_view reply_type_of = detail::ReplyType<Result>::value;

}  // namespace kestrune::dispatch
