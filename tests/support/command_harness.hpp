// Runs command calls through a dispatcher with no window: task commands run on a private io_context, the clock
// and the link launcher are fakes, and each call's reply is collected to a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "dispatch/app_handle.hpp"
#include "dispatch/call.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/state_registry.hpp"
#include "platform/url_launcher.hpp"
#include "support/fake_update_shell.hpp"
#include "support/temp_dir.hpp"
#include "types/clock.hpp"
#include "types/steady_clock.hpp"

namespace kestrune::hub {
class Hub;
}

namespace kestrune::testing {

class FakeUrlLauncher final : public platform::UrlLauncher {
public:
  std::expected<void, std::string> open(const std::string& url) override;
  std::vector<std::string> opened() const;
  void fail_with(std::string error);

private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::string failure_;
};

// Chooses the data folder from what the test sets; counts restarts instead of restarting.
class FakeAppHandle final : public dispatch::AppHandle {
public:
  wipe::FolderContext folder_context() const override;
  void restart() override { ++restarts_; }
  update::UpdateShell& update_shell() override { return updates_; }
  FakeUpdateShell& updates() { return updates_; }
  void set_data_dir(std::string folder);
  int restarts() const { return restarts_.load(); }

private:
  mutable std::mutex mutex_;
  std::optional<std::string> data_dir_;
  std::atomic<int> restarts_{0};
  FakeUpdateShell updates_;
};

// What one call received: every delivery is kept, so a second answer would show.
struct CallRecord {
  std::vector<dispatch::Reply> replies;
};

// Where task commands run when a test brings its own runtime (a hub's, say): spawn starts a task there, and
// run_until runs that runtime until done() holds or the limit of real time has passed.
struct TaskRuntime {
  std::function<void(boost::asio::awaitable<void>)> spawn;
  std::function<void(const std::function<bool()>& done, std::chrono::milliseconds limit)> run_until;
};

class CommandHarness {
public:
  explicit CommandHarness(std::span<const dispatch::Command> table);
  CommandHarness(std::span<const dispatch::Command> table, TaskRuntime runtime);
  ~CommandHarness();

  // Dispatches and runs the background work until the call is answered or the deadline passes; an unanswered
  // call reads as the reply "<no reply>".
  dispatch::Reply call(std::string_view name, dispatch::Payload payload = boost::json::object{},
                  std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Same, keeping every delivery of the call's responder.
  std::shared_ptr<CallRecord> call_recorded(std::string_view name, dispatch::Payload payload,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Registers a hub that is never dereferenced: the commands under test only need it to be managed.
  void manage_placeholder_hub();
  // Registers the hub and its parts as the program does.
  void manage_hub(const std::shared_ptr<hub::Hub>& hub);

  dispatch::StateRegistry& states() { return states_; }
  types::ManualClock& clock() { return clock_; }
  types::ManualSteadyClock& steady() { return steady_; }
  FakeUrlLauncher& launcher() { return launcher_; }
  FakeAppHandle& app() { return app_; }
  const dispatch::Dispatcher& dispatcher() const { return *dispatcher_; }

private:
  void start(std::span<const dispatch::Command> table);

  struct Pool;
  std::unique_ptr<Pool> pool_;
  TaskRuntime runtime_;
  dispatch::StateRegistry states_;
  TempDir analyzer_data_;  // the analyzer's data folder, one per harness
  types::ManualClock clock_{1'700'000'000'000};
  types::ManualSteadyClock steady_;
  FakeUrlLauncher launcher_;
  FakeAppHandle app_;
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

// Reply of a call as one text: the JSON of a result, or "error: " and the message.
std::string reply_text(const dispatch::Reply& reply);

}  // namespace kestrune::testing
