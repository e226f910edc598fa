// Whether a connected peer's address lies inside this machine or its networks: addresses that outside input
// (a page's link, a redirect) must not make the program reach.
#pragma once

#include <string_view>

namespace kestrune::net {

// Loopback, private (RFC 1918, shared address space, unique local), link-local or unspecified, for IPv4,
// IPv6 and IPv4 mapped into IPv6. Text that is no address counts as private.
bool is_private_peer(std::string_view ip);

}  // namespace kestrune::net
