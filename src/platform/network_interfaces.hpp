// The machine on its networks: its interface addresses, in the order the system lists them, and its name.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kestrune::platform {

// One address of one interface; an interface with several addresses is listed once per address.
struct InterfaceAddress {
  std::string interface;
  bool ipv4 = false;
  std::array<std::uint8_t, 4> octets{};  // IPv4 only

  bool operator==(const InterfaceAddress&) const = default;
};

std::expected<std::vector<InterfaceAddress>, std::string> list_interface_addresses();
// The host name the system was given; empty when it has none.
std::string host_name();

}  // namespace kestrune::platform
