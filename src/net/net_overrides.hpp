// Test seam of every outgoing connection: a connect-to map that sends the bytes for "host:port" to another
// address while URLs, Host headers and TLS names keep the real host, plus an extra trusted CA. Tests set it
// in-process; an end-to-end run of the binary names a JSON file in KESTRUNE_NET_OVERRIDES. Without either,
// connections go where their URLs say.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::net {

struct NetOverrides {
  std::map<std::string, std::string> connect_to;  // "api.bybit.com:443" -> "127.0.0.1:40123"
  std::string extra_ca_pem;                       // trusted besides the system store; empty for none
  // Tests: a host and port the map does not name fail at once instead of reaching the internet.
  bool refuse_unmapped = false;
};

// The override file: {"connect_to": {"host:port": "ip:port", ...}, "ca_file": "/path/ca.pem",
// "refuse_unmapped": true}; every key optional.
std::expected<NetOverrides, std::string> read_net_overrides_file(const std::filesystem::path& file);

// The overrides in force: those last set in-process, else those of KESTRUNE_NET_OVERRIDES (read once), else none.
std::shared_ptr<const NetOverrides> current_net_overrides();
void set_net_overrides(NetOverrides overrides);

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// Where to connect for host:port: the override's address, or nullopt to connect as the URL says.
std::optional<HostPort> connect_override(const NetOverrides& overrides, std::string_view host, std::uint16_t port);

}  // namespace kestrune::net
