// Reading one command argument out of the call's payload by its key, with the texts the page is shown.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "dispatch/call.hpp"
#include "types/json_read.hpp"

namespace kestrune::dispatch {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// A record argument (Settings, ViewSub, ...) is read by its owner's reader, whose reasons reach the page:
//   static std::expected<T, std::string> T::from_value_ref(const boost::json::value&);
template <class T>
concept RecordArg = requires(const boost::json::value& value) {
  { T::from_value_ref(value) } -> std::same_as<std::expected<T, std::string>>;
};

template <class T>
concept ScalarArg = std::same_as<T, std::string> || std::same_as<T, std::int64_t> ||
                    std::same_as<T, std::uint64_t> || std::same_as<T, std::uint32_t> ||
                    std::same_as<T, std::uint16_t> || std::same_as<T, double> || std::same_as<T, bool> ||
                    std::same_as<T, std::vector<std::string>> || std::same_as<T, boost::json::array> ||
                    std::same_as<T, boost::json::value>;

template <class T>
concept PlainArg = ScalarArg<T> || RecordArg<T>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept ArgType = PlainArg<T> || (IsOptional<T>::value && PlainArg<typename T::value_type>);

// The value found under the key, read as T; the error is the reader's own reason.
template <PlainArg T>
std::expected<T, std::string> read_value_as(const boost::json::value& value) {
  if constexpr (std::same_as<T, std::string>) {
    return types::read_string(value);
  } else if constexpr (std::same_as<T, std::int64_t>) {
    return types::read_i64(value);
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return types::read_u64(value);
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return types::read_u32(value);
  } else if constexpr (std::same_as<T, std::uint16_t>) {
    return types::read_u16(value);
  } else if constexpr (std::same_as<T, double>) {
    return types::read_f64(value);
  } else if constexpr (std::same_as<T, bool>) {
    return types::read_bool(value);
  } else if constexpr (std::same_as<T, std::vector<std::string>>) {
    return types::read_string_list(value);
  } else if constexpr (std::same_as<T, boost::json::array>) {
    return types::read_value_list(value);
  } else if constexpr (std::same_as<T, boost::json::value>) {
    return value;
  } else {
    return T::from_value_ref(value);
  }
}

// The payload's member under key, or null when the payload is not an object or lacks the key.
const boost::json::value* find_member(const boost::json::value& payload, std::string_view key);

// A failure is already wrapped as the "invalid args" text.
template <ArgType T>
std::expected<T, std::string> decode_arg(const Payload& payload, std::string_view command, std::string_view key) {
  const auto* json = std::get_if<boost::json::value>(&payload);
  if (json == nullptr) {
    return std::unexpected(invalid_args_text(key, command, bytes_payload_text(command, key)));
  }
  const boost::json::value* member = find_member(*json, key);
  if constexpr (IsOptional<T>::value) {
    if (member == nullptr || member->is_null()) {
      return T{};
    }
    auto read = read_value_as<typename T::value_type>(*member);
    if (!read) {
      return std::unexpected(invalid_args_text(key, command, read.error()));
    }
    return T{std::move(*read)};
  } else {
    if (member == nullptr) {
      return std::unexpected(invalid_args_text(key, command, missing_key_text(command, key)));
    }
    auto read = read_value_as<T>(*member);
    if (!read) {
      return std::unexpected(invalid_args_text(key, command, read.error()));
    }
    return read;
  }
}

}  // namespace kestrune::dispatch
