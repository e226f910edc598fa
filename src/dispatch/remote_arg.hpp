// Reading one command argument on the remote road: the member of that exact name in the request's "args",
// where a missing member, a null one and args that are not an object all read as null.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "dispatch/arg_decode.hpp"
#include "dispatch/call.hpp"
#include "types/view_sub.hpp"

namespace kestrune::dispatch {

// "bad argument '{name}': {reason}".
std::string bad_argument_text(std::string_view name, std::string_view reason);
// "bad view: {reason}": the remote link's text for a view it cannot read.
std::string bad_view_text(std::string_view reason);

// The remote road's text for an argument of type T that cannot be read.
template <class T>
std::string remote_read_failure(std::string_view name, std::string_view reason) {
  if constexpr (std::same_as<T, types::ViewSub>) {
    return bad_view_text(reason);
  } else {
    return bad_argument_text(name, reason);
  }
}

// An optional argument read as null is absent; a plain one fails on null unless it takes any JSON value.
template <ArgType T>
std::expected<T, std::string> remote_arg(const boost::json::value& args, std::string_view name) {
  static const boost::json::value null_value;
  const boost::json::value* member = find_member(args, name);
  const boost::json::value& value = member ? *member : null_value;
  if constexpr (IsOptional<T>::value) {
    if (value.is_null()) {
      return T{};
    }
    auto read = read_value_as<typename T::value_type>(value);
    if (!read) {
      return std::unexpected(remote_read_failure<typename T::value_type>(name, read.error()));
    }
    return T{std::move(*read)};
  } else {
    auto read = read_value_as<T>(value);
    if (!read) {
      return std::unexpected(remote_read_failure<T>(name, read.error()));
    }
    return read;
  }
}

// The remote road's argument reader for the command rows; remote payloads are always JSON.
struct RemoteArgs {
  template <ArgType T>
  static std::expected<T, std::string> read(const Payload& payload, std::string_view /*command*/,
                                            std::string_view key) {
    static const boost::json::value null_value;
    const auto* json = std::get_if<boost::json::value>(&payload);
    return remote_arg<T>(json ? *json : null_value, key);
  }
};

}  // namespace kestrune::dispatch
