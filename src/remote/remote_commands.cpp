/*
 * Carries out the remote access commands: report the status, change the settings, draw a new
 * access code. Each change is made in the shared RemoteState, saved to the store and then applied
 * to the server, and the answer is a fresh status report. The functions ending in _command bind
 * this work to the process-wide state, while the others take the state as an argument.
 */
#include "remote/remote_commands.hpp"

#include "remote/access_code.hpp"
#include "remote/remote_server.hpp"
#include "remote/remote_status.hpp"
#include "store/store.hpp"

namespace kestrune::remote {
namespace {

constexpr std::string_view port_range_text = "choose a port between 1024 and 65535";

// The setup pointer is copied under the lock and used after it, so listing interfaces does not
// hold up other users of the slot, and the copy keeps the setup alive meanwhile. Without a setup
// the platform is asked directly; a failed listing reads as no addresses.
std::vector<platform::InterfaceAddress> machine_addresses(RemoteState& state) {
  std::shared_ptr<const ServerSetup> setup;
  {
    const std::lock_guard lock(state.server_slot().mutex);
    setup = state.server_slot().setup;
  }
  const auto listed = setup ? setup->interfaces() : platform::list_interface_addresses();
  return listed.value_or(std::vector<platform::InterfaceAddress>{});
}

}  // namespace

boost::json::object remote_status(RemoteState& state) {
  const StatusFacts facts{.settings = state.settings(), .running = state.running(), .clients = state.clients()};
  // While remote access is off, the interfaces are not listed at all.
  if (!facts.settings.enabled) {
    return status_report(facts, {});
  }
  const auto addresses = machine_addresses(state);
  return status_report(facts, addresses);
}

boost::asio::awaitable<std::expected<boost::json::object, std::string>> remote_set(
    RemoteState& state, store::Store& store, bool enabled, std::optional<std::uint16_t> port,
    std::optional<bool> tailscale_only) {
  bool port_refused = false;
  state.change_settings([&](RemoteSettings& settings) {
    if (tailscale_only) {
      settings.tailscale_only = *tailscale_only;
    }
    // The 16-bit type already caps the port at 65535, so only the lower end is tested. An absent
    // port keeps the current one.
    if (port && *port < min_remote_port) {
      port_refused = true;
      return;
    }
    if (port) {
      settings.port = *port;
    }
    settings.enabled = enabled;
  });
  if (port_refused) {
    co_return std::unexpected(std::string(port_range_text));
  }
  save_remote_settings(state, store);
  if (!enabled) {
    co_await stop_remote_server(state);
    co_return remote_status(state);
  }
  if (auto started = co_await start_remote_server(state); !started) {
    // A failed start turns the setting off again and saves it, because the enabled value was
    // already stored above; the caller gets the start error instead of a report.
    state.change_settings([](RemoteSettings& settings) { settings.enabled = false; });
    save_remote_settings(state, store);
    co_return std::unexpected(std::move(started.error()));
  }
  co_return remote_status(state);
}

boost::asio::awaitable<boost::json::object> remote_new_token(RemoteState& state, store::Store& store) {
  auto code = new_access_token();
  state.change_settings([&code](RemoteSettings& settings) { settings.token = std::move(code); });
  // Saved before the server is dealt with, so the stored code is already the new one by then.
  save_remote_settings(state, store);
  if (state.settings().enabled) {
    (void)co_await start_remote_server(state);
  } else {
    state.advance_shutdown();  // the loopback server of a headless run keeps serving, to the new code only
  }
  co_return remote_status(state);
}

boost::json::object remote_status_command() { return remote_status(process_remote_state()); }

// The store pointer is taken by value: the coroutine frame then owns a share, and the reference
// passed on stays valid across every suspension.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> remote_set_command(
    std::shared_ptr<store::Store> store, bool enabled, std::optional<std::uint16_t> port,
    std::optional<bool> tailscale_only) {
  co_return co_await remote_set(process_remote_state(), *store, enabled, port, tailscale_only);
}

boost::asio::awaitable<boost::json::object> remote_new_token_command(std::shared_ptr<store::Store> store) {
  co_return co_await remote_new_token(process_remote_state(), *store);
}

}  // namespace kestrune::remote
