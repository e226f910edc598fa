// The report of the remote-access panel: whether the server runs, how many browsers are connected, the access
// code and one link per usable address of the machine, labelled by the network it belongs to.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "platform/network_interfaces.hpp"
#include "remote/remote_settings.hpp"

namespace kestrune::remote {

// 100.64.0.0/10, the addresses Tailscale hands out.
bool is_tailscale_address(const std::array<std::uint8_t, 4>& octets);

// "Tailscale / VPN", "Wi-Fi / LAN" or "VPN" for an address worth offering; empty for one never offered
// (not IPv4, loopback, link-local, or not Tailscale in Tailscale-only mode).
std::string_view address_kind(const platform::InterfaceAddress& address, bool tailscale_only);

// The {"kind","label","url"} entries, in the order of `addresses`.
boost::json::array offered_urls(std::span<const platform::InterfaceAddress> addresses, const RemoteSettings& settings);

struct StatusFacts {
  RemoteSettings settings;
  bool running = false;
  std::uint64_t clients = 0;
};

// "urls" is empty while remote access is disabled; then the addresses are not looked at.
boost::json::object status_report(const StatusFacts& facts, std::span<const platform::InterfaceAddress> addresses);

}  // namespace kestrune::remote
