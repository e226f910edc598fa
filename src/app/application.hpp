// The running application as the back end sees it: where events go, how to end or restart the program.
// Headless runs have no web view and no notifications.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "platform/notifier.hpp"

namespace kestrune::net {
class Runtime;
}

namespace kestrune::hub {
class TaskGroup;
}

namespace kestrune::dispatch {
class Dispatcher;
class StateRegistry;
}  // namespace kestrune::dispatch

namespace kestrune::app {

class ControlRuntime;

struct Application {
  std::string_view identifier;                                 // "dev.ambrel.tallowmere"
  net::Runtime* runtime = nullptr;                             // the background runtime; started once, at set-up
  dispatch::StateRegistry* states = nullptr;                   // where the shared command states are registered
  const dispatch::Dispatcher* commands = nullptr;              // the command table, also run by remote browsers
  hub::TaskGroup* command_tasks = nullptr;                     // the running commands' tasks, window and remote
  ControlRuntime* control = nullptr;                           // the background's start and stop; set for set-up
  std::shared_ptr<platform::Notifier> notifier;                // null when headless
  std::function<void(std::string event, std::string payload_json)> web_view_emit;  // empty when headless
  // Forwards an event to the connected remote clients; empty until a remote server exists.
  std::function<void(std::string_view event, const boost::json::value& payload)> remote_broadcast;
  std::function<void(int code)> exit;  // ends the event loop with this code
  std::function<void()> restart;       // ends the event loop and starts the program again
  // No window: the remote server also serves the loopback address, at this port when given (0: any free one).
  bool headless = false;
  std::optional<std::uint16_t> loopback_port;
};

}  // namespace kestrune::app
