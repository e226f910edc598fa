/*
 * Collects the hosts to imitate and produces the settings that lead a client to the fakes instead.
 * fake_hosts merges the endpoint table, the project hosts and the venues' stream routes into one
 * list without repeats, and overrides_to maps its entries to a single local port. The overrides
 * are then saved as JSON through write_file, which replaces a file in one step.
 */
#include "fake_hosts.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "net/endpoints.hpp"
#include "types/json_write.hpp"
#include "project_site_fake.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::uint16_t tls_port = 443;

// "wss://stream.binance.com:9443" gives stream.binance.com and 9443.
FakeHost host_of_base(std::string_view base) {
  // The base must contain "://", as the cut is made three characters after where it is found. Any
  // path after the host is dropped next.
  auto rest = base.substr(base.find("://") + 3);
  rest = rest.substr(0, rest.find('/'));
  // Starts with the whole text and port 443; both are replaced below when the base names a port.
  FakeHost host{std::string(rest), tls_port};
  if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    host.host = std::string(rest.substr(0, colon));
    const auto digits = rest.substr(colon + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), host.port);
  }
  return host;
}

// Equality covers name and port, so one host on two ports stays as two entries, each needing its
// own override.
void add_host(std::vector<FakeHost>& hosts, FakeHost host) {
  if (std::ranges::find(hosts, host) == hosts.end()) {
    hosts.push_back(std::move(host));
  }
}

}  // namespace

std::vector<FakeHost> fake_hosts() {
  std::vector<FakeHost> hosts;
  for (const auto& endpoint : net::endpoint_table) {
    add_host(hosts, host_of_base(endpoint.base));
  }
  for (const auto host : project_hosts) {
    add_host(hosts, {std::string(host), tls_port});
  }
  for (const auto* venue : venue_fakes()) {
    for (const auto& route : venue->routes) {
      // Compares names alone, unlike add_host: a stream host already listed under 9443 must not
      // gain a second entry under 443.
      const bool listed = std::ranges::any_of(hosts, [&](const FakeHost& host) { return host.host == route.host; });
      if (!listed) {
        add_host(hosts, {std::string(route.host), tls_port});
      }
    }
  }
  return hosts;
}

// Cuts at the last colon, so "a.example:443" gives "a.example" and a name without a colon comes
// back whole. The result is a view into the argument and must not outlive it.
std::string_view host_name(std::string_view host_header) {
  return host_header.substr(0, host_header.rfind(':') == std::string_view::npos ? host_header.size()
                                                                                 : host_header.rfind(':'));
}

net::NetOverrides overrides_to(std::uint16_t port, std::string ca_pem) {
  net::NetOverrides overrides;
  for (const auto& host : fake_hosts()) {
    overrides.connect_to.emplace(fmt::format("{}:{}", host.host, host.port), fmt::format("127.0.0.1:{}", port));
  }
  overrides.extra_ca_pem = std::move(ca_pem);
  return overrides;
}

std::expected<void, std::string> write_overrides_file(const std::filesystem::path& file,
                                                      const net::NetOverrides& overrides,
                                                      const std::filesystem::path& ca_file) {
  boost::json::object connect_to;
  for (const auto& [from, to] : overrides.connect_to) {
    connect_to[from] = to;
  }
  return write_file(file, types::write_json(boost::json::object{{"ca_file", ca_file.string()},
                                                                {"connect_to", std::move(connect_to)}}));
}

std::expected<void, std::string> write_file(const std::filesystem::path& file, std::string_view bytes) {
  // The partial file sits in the target's folder, so the rename stays within one filesystem and
  // can swap the file in whole.
  auto partial = file;
  partial += ".partial";
  {
    // The inner block closes the stream before the rename, so the finished file has no writer
    // left.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Writes are buffered, so a full disk may show only at the flush. On failure the target keeps
    // its old content.
    if (!out.flush()) {
      return std::unexpected(fmt::format("cannot write '{}'", partial.string()));
    }
  }
  // With an error_code the rename reports failure as a value, which fits the function's own
  // result, instead of throwing.
  std::error_code error;
  std::filesystem::rename(partial, file, error);
  if (error) {
    return std::unexpected(fmt::format("cannot write '{}': {}", file.string(), error.message()));
  }
  return {};
}

}  // namespace kestrune::e2e
