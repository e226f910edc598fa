#include "app/control_runtime.hpp"

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "app/feed_installs.hpp"
#include "app/hub_states.hpp"
#include "app/store_trouble.hpp"
#include "assets/asset_table.hpp"
#include "bt/state/app_state.hpp"
#include "commands/analyzer_commands.hpp"
#include "dispatch/state_registry.hpp"
#include "hub/hub.hpp"
#include "hub/liquidation_stream.hpp"
#include "hub/task_group.hpp"
#include "hub/venue_history.hpp"
#include "log/log.hpp"
#include "net/runtime/blocking.hpp"
#include "net/runtime/runtime.hpp"
#include "platform/folders.hpp"
#include "remote/remote_server.hpp"
#include "tools/jobs.hpp"
#include "tools/limiter_source.hpp"

namespace kestrune::app {
namespace {

constexpr std::string_view runtime_target = "kbw_lib::control::runtime";

// Each goes before what it uses: the remote server (its sessions start commands), the running commands of the
// window and the browsers (they use the hub), the hub's tasks (streams, pollers, books, the liquidation
// stream), and last the store's writer writes what it holds. `commands` and `hub` may be null.
// What a stop is waiting for, for the warning of one that outlasts its limit.
struct StopProgress {
  std::promise<void> done;
  std::atomic<const char*> step{"remote server"};
};

boost::asio::awaitable<void> stop_services(hub::TaskGroup* commands, std::shared_ptr<hub::Hub> hub,
                                           std::shared_ptr<StopProgress> progress) {
  co_await remote::stop_remote_server(remote::process_remote_state());
  if (commands != nullptr) {
    progress->step.store("running commands");
    co_await commands->stop();
  }
  if (hub) {
    progress->step.store("hub tasks");
    co_await hub->stop();
    progress->step.store("trade writer flush");
    // Named: g++ 12 destroys a lambda temporary in a co_await expression twice, and this one holds the store.
    auto flush = [store = hub->store()] { store->flush_writer(); };
    co_await net::run_blocking(std::move(flush));
  }
  progress->done.set_value();
}

// The tool-job registry, over the hub's limiter so that jobs and the hub share one request budget.
void manage_jobs(const Application& app, const hub::Hub& hub, EventEmitter events) {
  app.states->manage(tools::Jobs::create({.executor = app.runtime->executor(),
                                            .source = std::make_shared<tools::LimiterSource>(hub.limiter()),
                                            .events = std::move(events)}));
}

}  // namespace

std::expected<std::shared_ptr<hub::Hub>, std::string> start_market_hub(const Application& app,
                                                                       const std::filesystem::path& data_dir,
                                                                       EventEmitter events) {
  if (app.runtime == nullptr) {
    return std::unexpected("market hub not started: no runtime to run it on");
  }
  hub::HubOptions options{.history = std::make_shared<hub::VenueHistory>(), .install_feeds = feed_installs(data_dir)};
  if (app.headless && app.exit) {
    // As a store that cannot be opened: the reason on standard error and a code that is not 0.
    options.store_damaged = [exit = app.exit](const std::string& reason) {
      std::fprintf(stderr, "%s\n", reason.c_str());
      std::fflush(stderr);
      exit(1);
    };
  }
  auto hub = hub::Hub::create(app.runtime->executor(), data_dir, std::move(events), std::move(options));
  if (app.states != nullptr) {
    auto trouble = std::make_shared<StoreTrouble>(StoreTrouble{.file = data_dir / hub::market_store_file});
    if (!hub && hub.error().starts_with(hub::store_open_failure)) {
      trouble->reason = hub.error();
    }
    app.states->manage(std::move(trouble));
  }
  if (!hub) {
    // With a window the rest of the program runs on; commands that need the hub say it is not there.
    auto reason = fmt::format("market hub not started: {}", hub.error());
    kestrune::log::error(runtime_target, "{}", reason);
    return std::unexpected(std::move(reason));
  }
  if (app.states != nullptr) {
    manage_hub(*app.states, *hub);
    app.states->manage(std::make_shared<commands::AnalyzerHome>(data_dir));
  }
  return *hub;
}

std::expected<void, std::string> start_trainer_state(const Application& app, const std::filesystem::path& data_dir,
                                                     EventEmitter events) {
  if (app.states == nullptr) {
    return {};
  }
  auto state = bt::AppState::create(
      {.data_dir = data_dir, .env_bt_db = platform::env("KESTRUNE_BT_DB"), .events = std::move(events)});
  if (!state) {
    return std::unexpected(std::move(state.error()));
  }
  app.states->manage(std::move(*state));
  // The recorder's start-up check runs here, once the state is registered and the offline switch applied.
  return {};
}

std::expected<void, std::string> ControlRuntime::start(const Application& app, const std::filesystem::path& data_dir) {
  if (started_.exchange(true)) {
    return {};
  }
  EventEmitter events;
  {
    const std::lock_guard lock(emitter_mutex_);
    emitter_ = make_ui_emitter(app);
    events = emitter_;
  }
  if (app.runtime) {
    app.runtime->start();
  }
  auto started = start_market_hub(app, data_dir, events);
  if (!started && app.headless) {
    return std::unexpected(std::move(started.error()));
  }
  const auto hub = started.value_or(nullptr);
  if (hub) {
    hub->spawn(hub::run_liquidation_stream(hub->store(), hub->clock()));
  }
  if (hub && app.commands != nullptr) {
    remote::init_remote(remote::process_remote_state(),
                        remote::ServerSetup{.executor = app.runtime->executor(),
                                            .commands = app.commands,
                                            .requests = app.command_tasks,
                                            .assets = assets::embedded_assets()},
                        hub->market_store(), {.headless = app.headless, .loopback_port = app.loopback_port});
  }
  if (hub && app.states != nullptr) {
    manage_jobs(app, *hub, events);
  }
  if (auto trainer = start_trainer_state(app, data_dir, events); !trainer) {
    return trainer;
  }
  kestrune::log::info(runtime_target, "control API: not part of this version");
  return {};
}

void ControlRuntime::stop(const Application& app, std::chrono::milliseconds limit) {
  if (!started_.load() || app.runtime == nullptr) {
    return;
  }
  std::shared_ptr<hub::Hub> hub;
  if (app.states != nullptr) {
    hub = app.states->find<hub::Hub>().value_or(nullptr);
  }
  // Shared with the task: a stop that outlasts the limit must still find its promise.
  auto progress = std::make_shared<StopProgress>();
  auto done = progress->done.get_future();
  app.runtime->spawn(stop_services(app.command_tasks, std::move(hub), progress));
  if (done.wait_for(limit) != std::future_status::ready) {
    kestrune::log::warn(runtime_target, "background services did not stop within {} ms (still stopping: {})",
                        limit.count(), progress->step.load());
  }
}

EventEmitter ControlRuntime::emitter() const {
  const std::lock_guard lock(emitter_mutex_);
  return emitter_;
}

boost::json::object control_status() {
  return {{"enabled", false}, {"running", false}, {"port", nullptr}, {"token", nullptr}, {"file", nullptr}};
}

}  // namespace kestrune::app
