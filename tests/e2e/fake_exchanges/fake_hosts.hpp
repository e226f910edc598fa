// The hosts the fakes stand in for: every base of the endpoint table, plus the venue hosts only an answer
// names (KuCoin's WebSocket servers), each with the port its URLs use.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/net_overrides.hpp"

namespace kestrune::e2e {

struct FakeHost {
  std::string host;
  std::uint16_t port = 443;
  bool operator==(const FakeHost&) const = default;
};

std::vector<FakeHost> fake_hosts();

// The Host header without its port.
std::string_view host_name(std::string_view host_header);

// Every fake host sent to 127.0.0.1:port, trusting the CA.
net::NetOverrides overrides_to(std::uint16_t port, std::string ca_pem);

// The file KESTRUNE_NET_OVERRIDES names: {"connect_to":{...},"ca_file":"<ca_file>"}.
std::expected<void, std::string> write_overrides_file(const std::filesystem::path& file,
                                                      const net::NetOverrides& overrides,
                                                      const std::filesystem::path& ca_file);

// Writes the bytes to the file at once, replacing it; readers never see it half written.
std::expected<void, std::string> write_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace kestrune::e2e
