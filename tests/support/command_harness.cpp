/*
 * Runs commands through a real dispatcher and waits for their answers. A call hands the dispatcher
 * a responder that appends to a shared record, then run_until turns the event loop until the
 * record holds a reply or the limit passes. Background work goes through runtime_, which is either
 * built here over the private pool or supplied by the test. The fakes guard their data with a
 * mutex, since tests and commands may reach them from different threads.
 */
#include "support/command_harness.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/hub_states.hpp"
#include "commands/analyzer_commands.hpp"

namespace kestrune::testing {

// While a failure text is set, each open returns it and records nothing; an empty text passed to
// fail_with makes opens succeed again.
std::expected<void, std::string> FakeUrlLauncher::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) {
    return std::unexpected(failure_);
  }
  opened_.push_back(url);
  return {};
}

std::vector<std::string> FakeUrlLauncher::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void FakeUrlLauncher::fail_with(std::string error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

wipe::FolderContext FakeAppHandle::folder_context() const {
  std::lock_guard lock(mutex_);
  return wipe::FolderContext{.env_data_dir = data_dir_,
                             .executable = std::unexpected(std::string("no executable in tests")),
                             .user_data_dir = std::unexpected(std::string("no user data folder in tests"))};
}

void FakeAppHandle::set_data_dir(std::string folder) {
  std::lock_guard lock(mutex_);
  data_dir_ = std::move(folder);
}

// Defined here because the header only declares it; the constructors and destructor must stay in
// this file, where unique_ptr sees the complete type.
struct CommandHarness::Pool {
  boost::asio::io_context io;
};

CommandHarness::CommandHarness(std::span<const dispatch::Command> table) : pool_(std::make_unique<Pool>()) {
  runtime_.spawn = [this](boost::asio::awaitable<void> work) {
    // The dispatcher's task catches every fault itself, so nothing reaches the completion handler.
    boost::asio::co_spawn(pool_->io, std::move(work), boost::asio::detached);
  };
  runtime_.run_until = [this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // An io_context that ran out of work stays stopped, and without restart the next call would
    // run no handlers.
    pool_->io.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // Zero means that no work is left or the deadline has passed; in both cases waiting longer
      // cannot bring an answer.
      if (pool_->io.run_one_until(deadline) == 0) {
        break;
      }
    }
    // Anything the body left queued runs now, so that a late second answer would be seen.
    pool_->io.restart();
    // poll runs only handlers that are ready and does not wait for pending timers.
    pool_->io.poll();
  };
  start(table);
}

CommandHarness::CommandHarness(std::span<const dispatch::Command> table, TaskRuntime runtime)
    : pool_(std::make_unique<Pool>()), runtime_(std::move(runtime)) {
  start(table);
}

// The spawn lambda reads runtime_ through this at each use, so both constructors fill runtime_
// first.
void CommandHarness::start(std::span<const dispatch::Command> table) {
  dispatcher_ = std::make_unique<dispatch::Dispatcher>(
      table, states_, dispatch::Services{.url_launcher = launcher_, .clock = clock_, .app = app_, .steady = &steady_},
      [this](boost::asio::awaitable<void> work) { runtime_.spawn(std::move(work)); });
}

CommandHarness::~CommandHarness() {
  // Tasks hold references into the dispatcher: finish them while it still exists.
  pool_->io.restart();
  // Returns as soon as the pool has no work; ten seconds is only the upper bound.
  pool_->io.run_for(std::chrono::seconds(10));
}

std::shared_ptr<CallRecord> CommandHarness::call_recorded(std::string_view name, dispatch::Payload payload,
                                                          std::chrono::milliseconds limit) {
  // The responder shares ownership of record and mutex, so a reply that comes after the limit
  // still lands in live memory.
  auto record = std::make_shared<CallRecord>();
  auto mutex = std::make_shared<std::mutex>();
  dispatcher_->dispatch(dispatch::Call{
      .name = std::string(name),
      .payload = std::move(payload),
      .responder = dispatch::Responder([record, mutex](dispatch::Reply reply) {
        std::lock_guard lock(*mutex);
        record->replies.push_back(std::move(reply));
      })});
  runtime_.run_until(
      [&] {
        std::lock_guard lock(*mutex);
        return !record->replies.empty();
      },
      limit);
  return record;
}

dispatch::Reply CommandHarness::call(std::string_view name, dispatch::Payload payload, std::chrono::milliseconds limit) {
  auto record = call_recorded(name, std::move(payload), limit);
  if (record->replies.empty()) {
    return std::unexpected(std::string("<no reply>"));
  }
  return std::move(record->replies.front());
}

void CommandHarness::manage_placeholder_hub() {
  // The aliasing constructor shares ownership of a dummy int but stores a null pointer, so no Hub
  // has to be built.
  app::manage_hub(states_, std::shared_ptr<hub::Hub>(std::make_shared<int>(0), nullptr));
}

// The analyzer joins the hub as the program registers it, over a data folder of the harness's own.
void CommandHarness::manage_hub(const std::shared_ptr<hub::Hub>& hub) {
  app::manage_hub(states_, hub);
  states_.manage(std::make_shared<commands::AnalyzerHome>(analyzer_data_.path()));
}

std::string reply_text(const dispatch::Reply& reply) { return reply ? reply->flatten() : "error: " + reply.error(); }

}  // namespace kestrune::testing
