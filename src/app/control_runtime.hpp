// The one-time start of the background: the event emitter, then the services that exist in this build.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <boost/json/object.hpp>

#include "app/application.hpp"
#include "app/ui_emitter.hpp"

namespace kestrune::hub {
class Hub;
}

namespace kestrune::app {

// Builds the market hub on the application's runtime over the data folder's market store, starts its tasks
// and registers it as the commands' `h`. A hub that cannot be built is logged, left out and its reason returned.
std::expected<std::shared_ptr<hub::Hub>, std::string> start_market_hub(const Application& app,
                                                                       const std::filesystem::path& data_dir,
                                                                       EventEmitter events);

// Builds the replay trainer's state over its database (KESTRUNE_BT_DB, else the sibling application's file
// beside the data folder, else one in it) and registers it as the commands' `state`; fails with the folder's or
// SQLite's text, and the start fails with it.
std::expected<void, std::string> start_trainer_state(const Application& app, const std::filesystem::path& data_dir,
                                                     EventEmitter events);

// The background's one start and stop, held by the back end for the process.
class ControlRuntime {
public:
  // Called once by the set-up hook on the main thread: the emitter, the hub and its liquidation stream; a
  // second call starts nothing and succeeds. Headless, a hub that cannot be built fails the start with its
  // reason: no page would say so, and a run without its store serves nothing.
  std::expected<void, std::string> start(const Application& app, const std::filesystem::path& data_dir);

  // Called once on the main thread after the run loop ends, while the runtime still runs: stops what start()
  // started that lives past the runtime (the remote server's listener and sessions, then every task of the
  // hub: its streams, pollers, order books and the liquidation stream), so nothing is left holding sockets of a
  // context that is gone. Waits at most `limit`.
  void stop(const Application& app, std::chrono::milliseconds limit = std::chrono::seconds(5));

  // The emitter built by start(); empty before it ran.
  EventEmitter emitter() const;

private:
  std::atomic<bool> started_{false};
  mutable std::mutex emitter_mutex_;
  EventEmitter emitter_;
};

// The control interface for outside programs is not part of this build: it is never running.
boost::json::object control_status();

}  // namespace kestrune::app
