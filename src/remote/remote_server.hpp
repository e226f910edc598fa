// Start and stop of the remote-access server: plain HTTP on the settings' port, "/ws" to the session and
// every other path to the front end's files, with a sleep inhibitor held while it runs. Every start first
// stops the running server, and every stop ends every session, so a new access code logs every browser out.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "assets/asset_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "net/http_server.hpp"
#include "platform/network_interfaces.hpp"
#include "platform/sleep_inhibitor.hpp"
#include "remote/remote_session.hpp"
#include "remote/remote_state.hpp"

namespace kestrune::store {
class Store;
}

namespace kestrune::remote {

using InterfaceLister = std::function<std::expected<std::vector<platform::InterfaceAddress>, std::string>()>;

struct ServerSetup {
  boost::asio::any_io_executor executor;
  const dispatch::Dispatcher* commands = nullptr;  // outlives the server and every request
  hub::TaskGroup* requests = nullptr;              // the requests' tasks (null: detached); outlives the server
  assets::AssetTable assets{{}, {}};
  SessionTimings timings;
  InterfaceLister interfaces = &platform::list_interface_addresses;
  std::function<std::string()> host_name = &platform::host_name;
  bool keep_awake = true;
};

struct RunningServer {
  net::HttpServer http;
  std::optional<platform::SleepInhibitor> awake;
};

// Writes the settings under "remote"; a store failure leaves the settings in force for this run only.
void save_remote_settings(const RemoteState& state, store::Store& store);

// Stops a running server, then binds the settings' port on every IPv4 interface, or on the Tailscale address
// in Tailscale-only mode. Fails with the Tailscale text or "cannot listen on port {}: {}".
boost::asio::awaitable<std::expected<void, std::string>> start_remote_server(RemoteState& state);
// Closes the listener and every connection, and ends every session, also when nothing was running.
boost::asio::awaitable<void> stop_remote_server(RemoteState& state);
// The bound port of the running server.
std::optional<std::uint16_t> remote_server_port(RemoteState& state);

// Start-up: reads and writes back the stored settings, then starts the server when they enable it. Without a
// window (`headless`) and with remote access off, it serves the loopback address only, at `loopback_port`
// or the stored port, and prints its link once on standard output. Failures are logged.
struct RemoteStart {
  bool headless = false;
  std::optional<std::uint16_t> loopback_port;
};
void init_remote(RemoteState& state, ServerSetup setup, store::Store& store, RemoteStart start = {});

}  // namespace kestrune::remote
