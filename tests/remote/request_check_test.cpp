/*
 * Host and Origin values are read into a lower-case host and an optional port, the host is
 * compared with the machine's own addresses and names, and refuse_request turns both checks into a
 * status or lets the request through. The tests follow that path, from the two readers through
 * names_this_machine to the combined decision. Each is a table whose rows are independent of one
 * another.
 */
#include "remote/request_check.hpp"

#include <gtest/gtest.h>

namespace kestrune::remote {
namespace {

// Each value goes through both readers, so a row also says that the other one rejects it. A Host
// without a port leaves the port empty, while an Origin without one gets its scheme's default, 80
// or 443. The text "null" reads as a host of that name but as no Origin.
TEST(RequestCheck, HostHeadersAndOriginsReadToTheirHostAndPort) {
  struct Case {
    std::string_view value;
    std::optional<HostPort> host, origin;
  };
  const auto at = [](std::string host, std::optional<std::uint16_t> port) {
    return std::optional(HostPort{std::move(host), port});
  };
  const Case cases[] = {
      {"192.168.1.20:8787", at("192.168.1.20", 8787), std::nullopt},
      {"Tallowmere", at("tallowmere", std::nullopt), std::nullopt},
      {"[::1]:80", at("[::1]", 80), std::nullopt},
      {"http://192.168.1.20:8787", std::nullopt, at("192.168.1.20", 8787)},
      {"http://Rebind.Evil.Example", std::nullopt, at("rebind.evil.example", 80)},
      {"https://100.101.1.2", std::nullopt, at("100.101.1.2", 443)},
      {"http://[::1]:9", std::nullopt, at("[::1]", 9)},
      // What reads as neither.
      {"", std::nullopt, std::nullopt},
      {"null", at("null", std::nullopt), std::nullopt},
      {"host:", std::nullopt, std::nullopt},
      {"host:65536", std::nullopt, std::nullopt},
      {"host:8x", std::nullopt, std::nullopt},
      {"a:1:2", std::nullopt, std::nullopt},
      {"[::1", std::nullopt, std::nullopt},
      {"[]:80", std::nullopt, std::nullopt},
      {"[::1]x", std::nullopt, std::nullopt},
      {"evil.example/path", std::nullopt, std::nullopt},
      {"http://evil.example/", std::nullopt, std::nullopt},
      {"ftp://evil.example", std::nullopt, std::nullopt},
      {"http://", std::nullopt, std::nullopt},
      {"ex ample", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_host_header(c.value), c.host) << c.value;
    EXPECT_EQ(read_origin(c.value), c.origin) << c.value;
  }
}

const std::vector<platform::InterfaceAddress> machine_addresses = {
    {.interface = "lo", .ipv4 = true, .octets = {127, 0, 0, 1}},
    {.interface = "wlan0", .ipv4 = true, .octets = {192, 168, 1, 20}},
    {.interface = "tailscale0", .ipv4 = true, .octets = {100, 101, 1, 2}},
    {.interface = "wlan0", .ipv4 = false},
};
// The capital is deliberate input: hosts reach the check in lower case, so "tallowmere" matches
// only if the machine's name is folded too.
const MachineNames machine{.addresses = machine_addresses, .host_name = "Tallowmere"};

TEST(RequestCheck, OnlyThisMachinesAddressesAndNamesAreItsOwn) {
  struct Case {
    std::string_view host;
    bool own;
  };
  const Case cases[] = {
      {"localhost", true},         {"127.0.0.1", true},         {"127.9.8.7", true},
      {"[::1]", true},             {"192.168.1.20", true},      {"100.101.1.2", true},
      {"tallowmere", true},        {"tallowmere.local", true},  {"192.168.1.21", false},
      {"0.0.0.0", false},          {"rebind.evil.example", false}, {"tallowmere.evil.example", false},
      {"localhost.evil.example", false}, {"127.0.0.1.evil.example", false}, {"192.168.1.020", false},
      {"192.168.1", false},        {"192.168.1.20.5", false},   {"256.1.1.1", false},
      {"[::2]", false},            {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_this_machine(c.host, machine), c.own) << c.host;
  }
  // When the machine's name is unknown and therefore empty, a plain comparison would find it equal
  // to an empty host; that must not count as a match.
  EXPECT_FALSE(names_this_machine("", MachineNames{.addresses = machine_addresses, .host_name = ""}));
}

TEST(RequestCheck, AForeignHostGets421AndAnotherSitesSocket403) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> headers;
    bool websocket;
    int status;  // 0: let through
  };
  const Case cases[] = {
      {"the page by its LAN address", {{"host", "192.168.1.20:8787"}}, false, 0},
      {"the page by a foreign name", {{"host", "rebind.evil.example:8787"}}, false, 421},
      {"no Host at all", {}, false, 421},
      {"an unreadable Host", {{"host", "192.168.1.20:"}}, false, 421},
      {"a page's own socket", {{"host", "192.168.1.20:8787"}, {"origin", "http://192.168.1.20:8787"}}, true, 0},
      {"the socket by the host name", {{"host", "Tallowmere:8787"}, {"origin", "http://tallowmere:8787"}}, true, 0},
      {"the socket on port 80", {{"host", "localhost"}, {"origin", "http://localhost"}}, true, 0},
      {"no Origin: not a browser", {{"host", "100.101.1.2:8787"}}, true, 0},
      {"another site's page", {{"host", "192.168.1.20:8787"}, {"origin", "http://evil.example"}}, true, 403},
      {"a sandboxed page", {{"host", "192.168.1.20:8787"}, {"origin", "null"}}, true, 403},
      {"this host on another port", {{"host", "192.168.1.20:8787"}, {"origin", "http://192.168.1.20:8788"}}, true, 403},
      {"this machine by another name", {{"host", "192.168.1.20:8787"}, {"origin", "http://localhost:8787"}}, true,
       403},
      {"https on the default port", {{"host", "localhost"}, {"origin", "https://localhost"}}, true, 403},
      {"an Origin on a plain request", {{"host", "localhost"}, {"origin", "http://evil.example"}}, false, 0},
      {"a foreign Host with its own Origin", {{"host", "evil.example"}, {"origin", "http://evil.example"}}, true, 421},
  };
  for (const auto& c : cases) {
    const net::ServerRequest request{.method = "GET", .target = "/ws", .path = "/ws", .headers = c.headers};
    const auto refusal = refuse_request(request, machine, c.websocket);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.name;
    if (refusal) {
      EXPECT_FALSE(refusal->body.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrune::remote
