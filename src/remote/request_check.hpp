// Who may ask the remote server: a request must name this machine in its Host (one of its addresses, its host
// name, localhost or a loopback address), so a foreign name that a rebinding DNS points here gets nothing; and a
// browser may open "/ws" only from a page of the server itself, so no other site's page can knock at the login.
// Clients that send no Origin (not browsers) are let through: the access code still guards the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/http_server.hpp"
#include "net/runtime/clock.hpp"
#include "platform/network_interfaces.hpp"

namespace kestrune::remote {

// A Host header's or an origin's host (lower-case, an IPv6 address in its brackets) and port, when it reads.
struct HostPort {
  std::string host;
  std::optional<std::uint16_t> port;
  bool operator==(const HostPort&) const = default;
};
std::optional<HostPort> read_host_header(std::string_view value);
// "http://host[:port]" or "https://…", with the scheme's port when none is given; "null" and the rest: none.
std::optional<HostPort> read_origin(std::string_view value);

// What the machine calls itself at the moment of the request.
struct MachineNames {
  std::span<const platform::InterfaceAddress> addresses;
  std::string_view host_name;  // empty: none known
};

// The host names this machine (loopback, localhost, an interface address, the host name or it under ".local").
bool names_this_machine(std::string_view host, const MachineNames& machine);

// Why a request is refused, none when it may go on. `websocket`: the Origin is checked as well.
std::optional<net::ServerResponse> refuse_request(const net::ServerRequest& request, const MachineNames& machine,
                                                  bool websocket);

// A warning per refused request with its peer, Host and Origin, at most one a second: a page that knocks in a loop
// must not fill the day's log. The refusals in between are counted on the next line.
class RefusalLog {
public:
  void note(const net::ServerRequest& request, const net::ServerResponse& refusal, net::SteadyTime now);

private:
  std::mutex mutex_;
  std::optional<net::SteadyTime> last_line_;
  std::size_t unsaid_ = 0;
};

}  // namespace kestrune::remote
