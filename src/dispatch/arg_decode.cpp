/*
 * Builds the error texts for arguments that cannot be read and looks up one member of a payload;
 * decode_arg puts the missing-key or bytes-payload text inside the invalid-args text as its
 * reason.
 */
#include "dispatch/arg_decode.hpp"

#include <fmt/format.h>

namespace kestrune::dispatch {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

const boost::json::value* find_member(const boost::json::value& payload, std::string_view key) {
  const auto* object = payload.if_object();
  // With an array or string as payload, a required argument therefore reads as a missing key and
  // an optional one as left out.
  if (object == nullptr) {
    return nullptr;
  }
  return object->if_contains(key);
}

}  // namespace kestrune::dispatch
