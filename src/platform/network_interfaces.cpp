/*
 * Copies the system's interface list into owned records and reads the host name. The list is freed
 * on return, and nothing in the records points into it.
 */
#include "platform/network_interfaces.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace kestrune::platform {
namespace {

struct IfaddrsFree {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

std::expected<std::vector<InterfaceAddress>, std::string> list_interface_addresses() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    return std::unexpected(fmt::format("cannot list network interfaces: {}", std::strerror(errno)));
  }
  const std::unique_ptr<ifaddrs, IfaddrsFree> list(raw);
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) {
      continue;  // an interface without an address (a link-layer entry with no data)
    }
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) {
      continue;
    }
    InterfaceAddress address{.interface = entry->ifa_name ? entry->ifa_name : "", .ipv4 = family == AF_INET};
    if (address.ipv4) {
      const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      std::memcpy(address.octets.data(), &inet->sin_addr.s_addr, address.octets.size());
    }
    out.push_back(std::move(address));
  }
  return out;
}

std::string host_name() {
  std::array<char, 256> name{};
  // One byte less than the buffer is offered, so the last stays zero and ends even a name that was
  // cut short.
  if (gethostname(name.data(), name.size() - 1) != 0) {
    return {};
  }
  return std::string(name.data());
}

}  // namespace kestrune::platform
