// What a browser or a neighbour sends the remote server before any login: parts by 0xff are the request target,
// the Host header and the Origin header. The target's path picks an embedded file or a refusal, never a file
// from outside the front end; a Host or an Origin that reads, read again from what it names, reads the same; and
// a socket the checks let through names this machine in its Host and, when an Origin came, that same host.
#include <fmt/format.h>

#include "assets/asset_table.hpp"
#include "fuzz/fuzz_input.hpp"
#include "net/http_target.hpp"
#include "remote/asset_route.hpp"
#include "remote/request_check.hpp"

namespace {

using kestrune::remote::HostPort;

std::string written(const HostPort& host) {
  return host.port ? fmt::format("{}:{}", host.host, *host.port) : host.host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto messages = fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto part = [&](std::size_t index) { return index < messages.size() ? messages[index] : std::string_view(); };

  const auto path = net::target_path(part(0));
  fuzz::check(path.find('?') == std::string::npos);
  const auto response = remote::serve_asset(assets::embedded_assets(), path);
  fuzz::check(response.status == 200 || response.status == 400 || response.status == 404);
  if (response.status == 200) {
    fuzz::check(!response.body.empty() && response.headers.size() == 6);
  }

  if (const auto host = remote::read_host_header(part(1))) {
    fuzz::check(remote::read_host_header(written(*host)) == host);
  }
  if (const auto origin = remote::read_origin(part(2))) {
    fuzz::check(origin->port.has_value());
    fuzz::check(remote::read_origin("http://" + written(*origin)) == origin);
  }

  const std::vector<platform::InterfaceAddress> addresses = {
      {.interface = "wlan0", .ipv4 = true, .octets = {192, 168, 1, 20}},
      {.interface = "tailscale0", .ipv4 = true, .octets = {100, 101, 1, 2}},
  };
  const remote::MachineNames machine{.addresses = addresses, .host_name = "Tallowmere"};
  net::ServerRequest request{.method = "GET", .target = std::string(part(0)), .path = path};
  if (messages.size() > 1) {
    request.headers.emplace_back("host", std::string(part(1)));
  }
  if (messages.size() > 2) {
    request.headers.emplace_back("origin", std::string(part(2)));
  }
  const auto page = remote::refuse_request(request, machine, /*websocket=*/false);
  const auto socket = remote::refuse_request(request, machine, /*websocket=*/true);
  fuzz::check(!page || page->status == 421);
  fuzz::check(!socket || socket->status == 421 || socket->status == 403);
  fuzz::check(!page == (!socket || socket->status == 403));
  if (!socket) {
    const auto host = remote::read_host_header(part(1));
    fuzz::check(host && remote::names_this_machine(host->host, machine));
    if (messages.size() > 2) {
      const auto origin = remote::read_origin(part(2));
      fuzz::check(origin && origin->host == host->host);
    }
  }
  return 0;
}
