#include "net/peer_address.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

TEST(PeerAddress, Classes) {
  const struct {
    std::string_view ip;
    bool inside;
  } cases[] = {
      {"127.0.0.1", true},      {"127.9.9.9", true},    {"10.1.2.3", true},      {"172.16.0.1", true},
      {"172.31.255.255", true}, {"172.32.0.1", false},  {"192.168.1.1", true},   {"169.254.169.254", true},
      {"0.0.0.0", true},        {"100.64.0.1", true},   {"100.128.0.1", false},  {"8.8.8.8", false},
      {"::1", true},            {"::", true},           {"fc00::1", true},       {"fd12::1", true},
      {"fe80::1", true},        {"::ffff:10.0.0.1", true}, {"::ffff:8.8.8.8", false}, {"2606:4700::1", false},
      {"not an address", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_private_peer(c.ip), c.inside) << c.ip;
  }
}

}  // namespace
}  // namespace kestrune::net
