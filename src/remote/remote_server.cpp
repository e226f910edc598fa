/*
 * Loads the remote settings, binds the listener, routes its connections and keeps the running
 * server in the state's server slot. init_remote has to come first, because it puts the setup in
 * the slot from which launch takes it; a later start goes through start_remote_server, which stops
 * and then launches. The slot's mutex guards both the setup and the running server, and is
 * released before anything is awaited. Browsers reach either the file handler or remote_session,
 * with the same refusal check made for both.
 */
#include "remote/remote_server.hpp"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "log/log.hpp"
#include "remote/asset_route.hpp"
#include "remote/log_target.hpp"
#include "remote/remote_status.hpp"
#include "remote/request_check.hpp"
#include "store/store.hpp"

namespace kestrune::remote {
namespace {

constexpr std::string_view every_ipv4_address = "0.0.0.0";
constexpr std::string_view loopback_address = "127.0.0.1";
constexpr std::string_view tailscale_missing_text =
    "Tailscale is not connected on this Mac (no 100.x address): start Tailscale, or untick \"Tailscale only\"";

std::expected<std::string, std::string> bind_address(const ServerSetup& setup, bool tailscale_only) {
  if (!tailscale_only) {
    return std::string(every_ipv4_address);
  }
  // A failed listing counts as an empty one and ends in the same error as a missing address. There
  // is no fall-back to every interface, which would open the port wider than the setting allows.
  const auto addresses = setup.interfaces();
  for (const auto& address : addresses.value_or(std::vector<platform::InterfaceAddress>{})) {
    if (address.ipv4 && is_tailscale_address(address.octets)) {
      const auto& o = address.octets;
      return fmt::format("{}.{}.{}.{}", o[0], o[1], o[2], o[3]);
    }
  }
  return std::unexpected(std::string(tailscale_missing_text));
}

// The listener's failure without the server's own prefix: the system's reason.
std::string system_reason(const std::string& failure) {
  const auto colon = failure.rfind(": ");
  return colon == std::string::npos ? failure : failure.substr(colon + 2);
}

// The address of an "ip:port" peer; the port changes with every connection, the address does not.
std::string peer_host(std::string_view peer) { return std::string(peer.substr(0, peer.rfind(':'))); }

// Refused requests get their answer here, before any file or login; the machine's names are taken at each
// request, as addresses come and go with Wi-Fi and Tailscale.
std::optional<net::ServerResponse> refused(const ServerSetup& setup, RefusalLog& refusals,
                                           const net::ServerRequest& request, bool websocket) {
  // When the listing fails or no host_name is set, the check still runs, with no addresses or an
  // empty name.
  const auto addresses = setup.interfaces().value_or(std::vector<platform::InterfaceAddress>{});
  const auto name = setup.host_name ? setup.host_name() : std::string();
  auto refusal = refuse_request(request, MachineNames{.addresses = addresses, .host_name = name}, websocket);
  if (refusal) {
    refusals.note(request, *refusal, std::chrono::steady_clock::now());
  }
  return refusal;
}

// Takes the pointers by value, so the coroutine's own frame keeps the setup and the log alive
// while it is suspended.
boost::asio::awaitable<net::ServerResponse> serve_files(std::shared_ptr<const ServerSetup> setup,
                                                        std::shared_ptr<RefusalLog> refusals,
                                                        net::ServerRequest request) {
  if (auto refusal = refused(*setup, *refusals, request, /*websocket=*/false)) {
    co_return std::move(*refusal);
  }
  co_return serve_asset(setup->assets, request.path);
}

net::HttpRouter build_router(RemoteState& state, const std::shared_ptr<const ServerSetup>& setup) {
  net::HttpRouter router;
  const SessionRoute route{
      .state = &state, .commands = setup->commands, .requests = setup->requests, .timings = setup->timings};
  // One log for both handlers, so refused pages and refused sockets are noted together. Each
  // launch builds a new router and with it a new log.
  auto refusals = std::make_shared<RefusalLog>();
  // The socket handler below makes no check of its own and goes straight to the login, so this
  // gate is what applies the refusal rules to "/ws".
  router.websocket_gate([setup, refusals](const net::ServerRequest& request) {
    return refused(*setup, *refusals, request, /*websocket=*/true);
  });
  router.websocket("/ws", [route](net::WsConnection ws, net::ServerRequest request) {
    return remote_session(std::move(ws), route, peer_host(request.peer));
  });
  router.fallback([setup, refusals](net::ServerRequest request) {
    return serve_files(setup, refusals, std::move(request));
  });
  return router;
}

// Where the headless loopback server listens instead of where the settings say.
struct BindOverride {
  std::string address;
  std::uint16_t port = 0;
};

// Does not stop a server that is already running; start_remote_server does that first. Every
// failure returns before `running` in the slot is touched. With `bind` given, both the address
// choice and the port of the settings are passed over, the Tailscale-only check included.
std::expected<void, std::string> launch(RemoteState& state, const std::optional<BindOverride>& bind) {
  std::shared_ptr<const ServerSetup> setup;
  {
    // Only the pointer is copied under the lock; the setup behind it is const, so the slower work
    // below needs no lock.
    const std::lock_guard lock(state.server_slot().mutex);
    setup = state.server_slot().setup;
  }
  if (!setup) {
    return std::unexpected(std::string("remote access is not set up"));
  }
  const auto settings = state.settings();
  auto host = bind ? std::expected<std::string, std::string>(bind->address)
                   : bind_address(*setup, settings.tailscale_only);
  if (!host) {
    return std::unexpected(host.error());
  }
  const std::uint16_t port = bind ? bind->port : settings.port;
  net::HttpServerOptions options{.address = *host, .port = port};
  options.ws.max_message_bytes = max_request_bytes;
  options.ws.end_on_oversize = true;
  // The router's handlers share ownership of the setup, so it lasts as long as they do, even if
  // the slot is given another.
  auto http = net::HttpServer::start(setup->executor, std::move(options), build_router(state, setup));
  if (!http) {
    return std::unexpected(fmt::format("cannot listen on port {}: {}", port, system_reason(http.error())));
  }
  auto running = std::make_shared<RunningServer>(RunningServer{std::move(*http), std::nullopt});
  // Asked for only once the port is bound, so a failed start never keeps the computer awake. A
  // refusal here is logged and the server runs without it.
  if (setup->keep_awake) {
    auto awake = platform::SleepInhibitor::acquire("remote access is serving browsers");
    if (awake) {
      running->awake.emplace(std::move(*awake));
    } else {
      log::warn(remote_target, "remote access: cannot keep the computer awake: {}", awake.error());
    }
  }
  const std::lock_guard lock(state.server_slot().mutex);
  state.server_slot().running = std::move(running);
  return {};
}

}  // namespace

void save_remote_settings(const RemoteState& state, store::Store& store) {
  try {
    store.kv_set(std::string(remote_settings_key), stored_settings_text(state.settings()));
  } catch (const std::exception& error) {
    log::warn(remote_target, "remote settings not saved: {}", error.what());
  }
}

boost::asio::awaitable<std::expected<void, std::string>> start_remote_server(RemoteState& state) {
  // The old listener has to be closed first, or binding the same port again would fail. This also
  // ends the old sessions when the launch after it fails.
  co_await stop_remote_server(state);
  co_return launch(state, std::nullopt);
}

boost::asio::awaitable<void> stop_remote_server(RemoteState& state) {
  std::shared_ptr<RunningServer> running;
  {
    const std::lock_guard lock(state.server_slot().mutex);
    // Moved out under the lock, so a second stop during the await finds nothing to stop and
    // remote_server_port already answers none, while the local pointer keeps the server alive
    // until it has closed.
    running = std::move(state.server_slot().running);
  }
  if (running) {
    co_await running->http.stop();  // the listener is closed once this returns, so the port can be bound again
  }
  // Wakes write_out in each session, whose return ends that session's read loop too.
  state.advance_shutdown();
}

std::optional<std::uint16_t> remote_server_port(RemoteState& state) {
  const std::lock_guard lock(state.server_slot().mutex);
  const auto& running = state.server_slot().running;
  // Asks the listener and not the settings, whose port is not the one in use when a BindOverride
  // was given.
  return running ? std::optional(running->http.port()) : std::nullopt;
}

void init_remote(RemoteState& state, ServerSetup setup, store::Store& store, RemoteStart start) {
  std::optional<std::string> stored;
  try {
    stored = store.kv_get(std::string(remote_settings_key));
  } catch (const std::exception& error) {
    // Unreadable: every member takes its default, and a new access code is made.
    log::warn(remote_target, "remote settings not read ({}): a new access code was made, so links saved on a "
              "phone stop working", error.what());
  }
  if (const auto problem = stored_code_problem(stored)) {
    log::warn(remote_target, "stored remote settings unreadable ({}): a new access code was made, so links saved "
              "on a phone stop working", *problem);
  }
  const auto settings = read_stored_settings(stored);
  state.change_settings([&settings](RemoteSettings& current) { current = settings; });
  // Written back at once, so that an access code made just now is still the same at the next
  // start.
  save_remote_settings(state, store);
  {
    const std::lock_guard lock(state.server_slot().mutex);
    // Stored before either launch below, which reads it from the slot, and also when nothing
    // starts now, so that remote access can be turned on later.
    state.server_slot().setup = std::make_shared<const ServerSetup>(std::move(setup));
  }
  // Enabled settings win over `headless`: the server then binds where they say and no link is
  // printed. A failed start leaves the settings enabled.
  if (settings.enabled) {
    if (auto started = launch(state, std::nullopt); !started) {
      log::warn(remote_target, "remote access could not start: {}", started.error());
    }
    return;
  }
  if (!start.headless) {
    return;
  }
  // A given loopback port wins over the stored one. The link below prints the port that was really
  // bound, which differs from the requested one when that is 0 and the system picks.
  const BindOverride loopback{std::string(loopback_address), start.loopback_port.value_or(settings.port)};
  if (auto started = launch(state, loopback); !started) {
    log::warn(remote_target, "remote access could not start: {}", started.error());
    return;
  }
  // Standard output only: the log file never holds the access code.
  std::fprintf(stdout, "http://%s:%u/#t=%s\n", loopback_address.data(),
               static_cast<unsigned>(remote_server_port(state).value_or(0)), settings.token.c_str());
  // Standard output into a pipe or file is usually buffered in blocks; without the flush, a
  // program waiting for the link might not see it while the server runs.
  std::fflush(stdout);
}

}  // namespace kestrune::remote
