/*
 * Checks which of a machine's network addresses are offered as links to the remote page, and how
 * the status report presents them. An address is first given a kind, where an empty kind means it
 * is not offered. The offered ones then become labelled URLs carrying the port and access code,
 * and the report joins these to the settings and the running state. The helpers build interface
 * addresses by hand, so no result depends on the network of the machine running the tests.
 */
#include "remote/remote_status.hpp"

#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::remote {
namespace {

platform::InterfaceAddress v4(std::string name, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {.interface = std::move(name), .ipv4 = true, .octets = {a, b, c, d}};
}
// Leaves the octets at their default, since an IPv6 address is turned down whatever its interface
// is called.
platform::InterfaceAddress v6(std::string name) { return {.interface = std::move(name), .ipv4 = false}; }

const std::string token = "0123456789abcdefghijklmnopqrstuv";

TEST(AddressKind, ByAddressThenByName) {
  struct Case {
    std::string_view name;
    platform::InterfaceAddress address;
    std::string_view kind, kind_tailscale_only;
  };
  const Case cases[] = {
      {"lan", v4("eth0", 192, 168, 1, 20), "Wi-Fi / LAN", ""},
      {"tailscale_range_any_name", v4("eth0", 100, 100, 1, 2), "Tailscale / VPN", "Tailscale / VPN"},
      {"tailscale_range_start", v4("x", 100, 64, 0, 0), "Tailscale / VPN", "Tailscale / VPN"},
      {"tailscale_range_end", v4("x", 100, 127, 255, 255), "Tailscale / VPN", "Tailscale / VPN"},
      {"above_tailscale_range", v4("eth0", 100, 128, 0, 1), "Wi-Fi / LAN", ""},
      {"below_tailscale_range", v4("eth0", 100, 63, 255, 255), "Wi-Fi / LAN", ""},
      {"loopback", v4("lo", 127, 0, 0, 1), "", ""},
      {"link_local", v4("eth0", 169, 254, 10, 20), "", ""},
      {"ipv6", v6("eth0"), "", ""},
      {"short_name", v4("en0", 10, 0, 0, 2), "Wi-Fi / LAN", ""},
      {"utun", v4("utun4", 10, 0, 0, 2), "VPN", ""},
      {"eight_characters", v4("wlp2s0ab", 10, 0, 0, 2), "Wi-Fi / LAN", ""},
      {"tailscale_name", v4("tailscale0", 10, 0, 0, 2), "VPN", ""},
      {"tailscale_name_capital", v4("Tailscale", 10, 0, 0, 2), "Wi-Fi / LAN", ""},
      {"long_other_name", v4("enp0s31f6", 10, 0, 0, 2), "Wi-Fi / LAN", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(address_kind(c.address, /*tailscale_only=*/false), c.kind);
    EXPECT_EQ(address_kind(c.address, /*tailscale_only=*/true), c.kind_tailscale_only);
  }
}

TEST(StatusReport, ListsOfferedAddressesInSystemOrder) {
  const std::vector addresses{v4("lo", 127, 0, 0, 1), v4("eth0", 192, 168, 1, 20), v6("eth0"),
                              v4("tailscale0", 100, 100, 1, 2)};
  const StatusFacts facts{.settings = {.enabled = true, .port = 8787, .token = token}, .running = true, .clients = 2};
  // The raw strings need the x delimiter because a label such as "(eth0)" ends in a parenthesis
  // and a quote, which would close a plain raw string early. Loopback and IPv6 entries leave no
  // gap in the list.
  EXPECT_EQ(types::write_json(status_report(facts, addresses)),
            R"x({"clients":2,"enabled":true,"port":8787,"running":true,"tailscale_only":false,)x"
            R"x("token":"0123456789abcdefghijklmnopqrstuv","urls":[)x"
            R"x({"kind":"Wi-Fi / LAN","label":"Wi-Fi / LAN (eth0)",)x"
            R"x("url":"http://192.168.1.20:8787/#t=0123456789abcdefghijklmnopqrstuv"},)x"
            R"x({"kind":"Tailscale / VPN","label":"Tailscale / VPN (tailscale0)",)x"
            R"x("url":"http://100.100.1.2:8787/#t=0123456789abcdefghijklmnopqrstuv"}]})x");
}

TEST(StatusReport, NoLinksWhileDisabled) {
  const std::vector addresses{v4("eth0", 192, 168, 1, 20)};
  // Running is not set here, so the false expected below is the default of the facts.
  const StatusFacts facts{.settings = {.enabled = false, .port = 9000, .token = token, .tailscale_only = true}};
  const auto report = status_report(facts, addresses);
  EXPECT_TRUE(report.at("urls").as_array().empty());
  EXPECT_EQ(report.at("running"), false);
  EXPECT_EQ(report.at("tailscale_only"), true);
  EXPECT_EQ(report.at("port"), 9000);
}

TEST(OfferedUrls, TailscaleOnlyKeepsTheVpnAddressAlone) {
  // The first address is a VPN by name alone and is left out; the second stays because its second
  // octet, 101, lies between 64 and 127.
  const std::vector addresses{v4("utun4", 10, 1, 2, 3), v4("wg0", 100, 101, 0, 9)};
  const RemoteSettings settings{.enabled = true, .port = 9999, .token = token, .tailscale_only = true};
  const auto urls = offered_urls(addresses, settings);
  ASSERT_EQ(urls.size(), 1U);
  EXPECT_EQ(urls[0].at("url").as_string(), "http://100.101.0.9:9999/#t=" + token);
  EXPECT_EQ(urls[0].at("label").as_string(), "Tailscale / VPN (wg0)");
}

}  // namespace
}  // namespace kestrune::remote
