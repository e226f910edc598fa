/*
 * Builds the panel's JSON from facts and addresses the caller has gathered. Each address gets its
 * kind from its octets first and from the interface name last; an empty kind drops it, and the
 * others become links. The links and the "token" member both carry the access code, so the report
 * needs the same care as the code.
 */
#include "remote/remote_status.hpp"

#include <fmt/format.h>

namespace kestrune::remote {
namespace {

constexpr std::string_view kind_tailscale = "Tailscale / VPN";
constexpr std::string_view kind_lan = "Wi-Fi / LAN";
constexpr std::string_view kind_vpn = "VPN";

std::string dotted(const std::array<std::uint8_t, 4>& octets) {
  return fmt::format("{}.{}.{}.{}", octets[0], octets[1], octets[2], octets[3]);
}

// The name decides only for addresses outside Tailscale's range.
std::string_view kind_by_name(std::string_view name) {
  // "en0" leaves here as LAN, "utun3" at the next test as VPN, "wlan0" at the second length check
  // as LAN.
  if (name.size() < 4) {
    return kind_lan;
  }
  if (name.starts_with("utun")) {
    return kind_vpn;
  }
  if (name.size() < 9) {
    return kind_lan;
  }
  if (name.starts_with("tailscale")) {
    return kind_vpn;
  }
  return kind_lan;
}

}  // namespace

bool is_tailscale_address(const std::array<std::uint8_t, 4>& octets) {
  return octets[0] == 100 && octets[1] >= 64 && octets[1] <= 127;
}

std::string_view address_kind(const platform::InterfaceAddress& address, bool tailscale_only) {
  const auto& octets = address.octets;
  if (!address.ipv4 || octets[0] == 127 || (octets[0] == 169 && octets[1] == 254)) {
    return {};
  }
  if (is_tailscale_address(octets)) {
    return kind_tailscale;
  }
  return tailscale_only ? std::string_view() : kind_by_name(address.interface);
}

boost::json::array offered_urls(std::span<const platform::InterfaceAddress> addresses, const RemoteSettings& settings) {
  boost::json::array urls;
  for (const auto& address : addresses) {
    const auto kind = address_kind(address, settings.tailscale_only);
    if (kind.empty()) {
      continue;
    }
    // The code stands after '#', a part browsers do not send, so opening the link keeps it out of
    // the request line.
    urls.push_back(boost::json::object{
        {"kind", kind},
        {"label", fmt::format("{} ({})", kind, address.interface)},
        {"url", fmt::format("http://{}:{}/#t={}", dotted(address.octets), settings.port, settings.token)},
    });
  }
  return urls;
}

boost::json::object status_report(const StatusFacts& facts, std::span<const platform::InterfaceAddress> addresses) {
  const auto& settings = facts.settings;
  return boost::json::object{
      {"clients", facts.clients},
      {"enabled", settings.enabled},
      {"port", settings.port},
      {"running", facts.running},
      {"tailscale_only", settings.tailscale_only},
      {"token", settings.token},
      {"urls", settings.enabled ? offered_urls(addresses, settings) : boost::json::array()},
  };
}

}  // namespace kestrune::remote
