// The window's three remote-access commands: the status report, the settings and a new access code. They are
// never offered to browsers.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "remote/remote_state.hpp"

namespace kestrune::store {
class Store;
}
namespace kestrune::store {
class Store;
}

namespace kestrune::remote {

boost::json::object remote_status(RemoteState& state);
// A port below 1024 is refused before anything changes but tailscale_only; a start that fails turns remote
// access off again, stores that, and answers the start's reason.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> remote_set(
    RemoteState& state, store::Store& store, bool enabled, std::optional<std::uint16_t> port,
    std::optional<bool> tailscale_only);
// Every browser logged in with the old code is logged out; a restart that fails shows as "running" false.
boost::asio::awaitable<boost::json::object> remote_new_token(RemoteState& state, store::Store& store);

// The rows' bodies, on the process's remote state.
boost::json::object remote_status_command();
boost::asio::awaitable<std::expected<boost::json::object, std::string>> remote_set_command(
    std::shared_ptr<store::Store> store, bool enabled, std::optional<std::uint16_t> port,
    std::optional<bool> tailscale_only);
boost::asio::awaitable<boost::json::object> remote_new_token_command(std::shared_ptr<store::Store> store);

}  // namespace kestrune::remote
