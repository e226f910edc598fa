// The remote-access settings and their stored form under the market store's key "remote".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::remote {

inline constexpr std::string_view remote_settings_key = "remote";
inline constexpr std::uint16_t default_remote_port = 8787;
// Ports below this need privileges the program does not have.
inline constexpr std::uint16_t min_remote_port = 1024;

struct RemoteSettings {
  bool enabled = false;
  std::uint16_t port = default_remote_port;
  std::string token;  // the access code; empty until start-up reads the store
  bool tailscale_only = false;

  bool operator==(const RemoteSettings&) const = default;
};

// The stored text read member by member: a member that is missing or of the wrong type takes its default,
// and a token under 24 bytes is replaced by a new code. Absent or unreadable text gives all defaults.
RemoteSettings read_stored_settings(std::optional<std::string_view> stored);

// Why a stored text gives no access code to keep ("not JSON", "not an object", "no usable access code"); none
// when there is no stored text or its code is kept. A new code makes the links saved on a phone stop working.
std::optional<std::string> stored_code_problem(std::optional<std::string_view> stored);

// {"enabled","port","tailscale_only","token"}, in that order.
std::string stored_settings_text(const RemoteSettings& settings);

}  // namespace kestrune::remote
