// The dispatcher's contract: state lookup, one answer per call, faults answered, concurrent calls kept apart.
#include "dispatch/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/parse.hpp>

#include "app/log/logging.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/task.hpp"
#include "support/command_harness.hpp"
#include "support/run_co.hpp"
#include "support/yield_until.hpp"

namespace kestrune::dispatch {
namespace {

using testing::CommandHarness;
using testing::reply_text;

// Not reset between tests, so a test reads the count first and compares against that.
std::atomic<int> hub_bodies_run{0};

// A state named as the hub is: the machinery is the same for any state, and these tests need no hub.
struct HubState {
  // This text is what the missing-state error quotes as the field: field `h` here, field `state`
  // for TrainerState.
  static constexpr std::string_view state_name = "h";
};

// Registered under two names, through at_once and through task, so that both ways of running a
// body are held to the same state check.
Null needs_hub(std::shared_ptr<HubState>) {
  ++hub_bodies_run;
  return {};
}

// The same state by reference, and by const reference for a body that only reads it.
Null changes_hub(HubState&) {
  ++hub_bodies_run;
  return {};
}
Null reads_hub(const HubState&) {
  ++hub_bodies_run;
  return {};
}

// A state of its own name, as the trainer's will be.
struct TrainerState {
  static constexpr std::string_view state_name = "state";
};

// Keeps what the body was handed, so that the test can compare it with what was registered. It
// holds a share of the state until the test resets it.
std::shared_ptr<TrainerState> seen_state;
// The state comes from the registry and takes no name in the row; "key" there names the string
// argument.
Null needs_trainer(std::shared_ptr<TrainerState> state, std::string) {
  seen_state = state;
  return {};
}

Null throws_at_once() { throw std::runtime_error("boom"); }

// The post suspends the body first, so the exception comes out of a resumed coroutine and not out
// of its first run. That is a different path from throws_at_once, and it must end in the same kind
// of reply.
boost::asio::awaitable<std::string> throws_in_task(std::string) {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  throw std::runtime_error("late boom");
}

// Hops to another turn of the runtime before answering, so that calls overlap.
boost::asio::awaitable<std::uint64_t> echo_later(std::uint64_t id) {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  co_return id;
}

std::uint64_t echo_now(std::uint64_t id) { return id; }

// Waits for a value no one sends, so that its task is still running when it is aborted.
auto never_sent = net::channel<int>(1);
boost::asio::awaitable<std::string> waits_for_a_value() {
  // The other half of the channel stays alive in never_sent.first, which the test also asks how
  // many receivers wait. If recv did return empty, the answer would be "-1" instead of a crash.
  const auto value = co_await never_sent.second.recv();
  co_return std::to_string(value.value_or(-1));
}

// An error returned as a value, as opposed to the thrown ones above: its text is meant for the
// caller and reaches the reply as it is.
std::expected<void, std::string> fails_plainly() { return std::unexpected(std::string("invalid symbol")); }

// Each row ties a body to its command name; the names after that are the payload keys of the
// body's arguments, in order, with state parameters left out.
const Command test_rows[] = {
    at_once<&needs_hub>("hub_at_once"),
    task<&needs_hub>("hub_task"),
    at_once<&changes_hub>("hub_by_reference"),
    at_once<&reads_hub>("hub_by_const_reference"),
    task<&needs_trainer>("trainer", "key"),
    at_once<&throws_at_once>("throws_now"),
    task<&throws_in_task>("throws_later", "why"),
    task<&echo_later>("echo_task", "id"),
    at_once<&echo_now>("echo_now", "id"),
    task<&fails_plainly>("fails"),
    task<&waits_for_a_value>("waits"),
};

// Covers the ways a body can take its state: shared pointer at once and in a task, reference, and
// const reference. All must give the same refusal, which names the command that was called.
TEST(CommandDispatch, StateBeforeRegistrationAnswersTheStateText) {
  CommandHarness harness{test_rows};
  int before = hub_bodies_run;
  const auto names = {"hub_at_once", "hub_task", "hub_by_reference", "hub_by_const_reference"};
  for (auto name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reply_text(harness.call(name)),
              fmt::format("error: state not managed for field `h` on command `{}`. You must call `.manage()` "
                          "before using this command",
                          name));
  }
  // The refusals must come before the body: with a count of 0 at the start it is still 0 here, and
  // 4 after the second loop, one run for each name.
  EXPECT_EQ(hub_bodies_run, before);
  // The same call made once the hub is registered reaches the body.
  harness.states().manage(std::make_shared<HubState>());
  for (auto name : names) {
    EXPECT_EQ(reply_text(harness.call(name)), "null") << name;
  }
  EXPECT_EQ(hub_bodies_run, before + 4);
}

TEST(CommandDispatch, StateIsCheckedBeforeArguments) {
  CommandHarness harness{test_rows};
  // The empty object lacks "key" as well, so this call has two faults. Only the state's is
  // reported, which fixes the order of the checks.
  EXPECT_EQ(reply_text(harness.call("trainer", boost::json::object{})),
            "error: state not managed for field `state` on command `trainer`. You must call `.manage()` before "
            "using this command");
}

TEST(CommandDispatch, FirstRegistrationWins) {
  CommandHarness harness{test_rows};
  // The aliasing constructor gives a pointer that shares ownership of an int but points to null,
  // so no real TrainerState is needed. The state must still count as registered, since the call
  // below succeeds.
  auto first = std::shared_ptr<TrainerState>(std::make_shared<int>(1), nullptr);
  auto second = std::shared_ptr<TrainerState>(std::make_shared<int>(2), nullptr);
  EXPECT_TRUE(harness.states().manage(first));
  EXPECT_FALSE(harness.states().manage(second));
  EXPECT_EQ(reply_text(harness.call("trainer", boost::json::parse(R"({"key":"k"})"))), "null");
  // Both registered pointers hold null, so == could not tell first from second. Neither pointer
  // ordering before the other by owner means that they share one control block, and so that the
  // body got the first registration.
  EXPECT_FALSE(seen_state.owner_before(first) || first.owner_before(seen_state));
  seen_state.reset();
}

TEST(CommandDispatch, BodyErrorPassesUnchanged) {
  CommandHarness harness{test_rows};
  EXPECT_EQ(reply_text(harness.call("fails")), "error: invalid symbol");
}

TEST(CommandDispatch, ThrowingBodyAnswersOnceAndLogsTheFault) {
  app::log::init_logging();
  CommandHarness harness{test_rows};
  ::testing::internal::CaptureStderr();
  for (auto name : {"throws_now", "throws_later"}) {
    SCOPED_TRACE(name);
    // One payload serves both commands: throws_later reads "why", and throws_now, which takes no
    // arguments, is not troubled by the extra key.
    auto record = harness.call_recorded(name, boost::json::parse(R"({"why":"x"})"));
    // ASSERT rather than EXPECT, because the next line indexes the first reply.
    ASSERT_EQ(record->replies.size(), 1u);
    // The caller is told only which command failed; the exception's own text belongs in the log,
    // checked below.
    EXPECT_EQ(reply_text(record->replies[0]), fmt::format("error: command {} failed unexpectedly", name));
  }
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(logged, ::testing::HasSubstr("command throws_now failed: boom"));
  EXPECT_THAT(logged, ::testing::HasSubstr("command throws_later failed: late boom"));
  EXPECT_THAT(logged, ::testing::HasSubstr("kbw_lib::ipc"));
}

// The exit aborts the running commands: the abort unwinds the call's task, which ends aborted, unanswered
// (the caller is gone) and without a fault logged.
TEST(CommandDispatch, AnAbortedCallEndsItsTaskUnansweredAndLogsNoFault) {
  app::log::init_logging();
  boost::asio::io_context runtime;
  StateRegistry states;
  testing::FakeUrlLauncher launcher;
  types::ManualClock clock;
  testing::FakeAppHandle app;
  // Filled by the spawn function below while dispatch runs, so it may be dereferenced only after
  // the dispatch call.
  std::optional<net::JoinHandle<void>> call_task;
  Dispatcher dispatcher(test_rows, states, Services{.url_launcher = launcher, .clock = clock, .app = app},
                        [&](boost::asio::awaitable<void> work) {
                          call_task = net::spawn(runtime.get_executor(), std::move(work));
                        });
  std::vector<Reply> replies;
  ::testing::internal::CaptureStderr();
  // The coroutine uses the lambda's captures after it suspends. The lambda is a temporary that
  // lives to the end of this full statement, so run_co has to finish the coroutine before it
  // returns.
  testing::run_co(runtime, [&]() -> boost::asio::awaitable<void> {
    dispatcher.dispatch(Call{.name = "waits",
                             .payload = boost::json::object{},
                             .responder = Responder([&](Reply reply) { replies.push_back(std::move(reply)); })});
    // Aborting sooner could end the task before its body had started; waiting for the receiver
    // makes sure the abort hits a body suspended in recv.
    co_await testing::yield_until([] { return never_sent.first.waiting_receivers() == 1; });
    call_task->abort();
    EXPECT_EQ(co_await call_task->join(), std::unexpected(std::string("task aborted")));
  }());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(replies.empty());
  // "failed" is the word that the fault line of a throwing body carries, as in "command throws_now
  // failed: boom".
  EXPECT_THAT(logged, ::testing::Not(::testing::HasSubstr("failed")));
}

TEST(CommandDispatch, ResponderDeliversOnlyTheFirstAnswer) {
  std::vector<Reply> got;
  Responder responder([&](Reply reply) { got.push_back(std::move(reply)); });
  // Copies share one answered state: the answer given through the copy uses up the original too,
  // so "late" and "2" are dropped.
  Responder copy = responder;
  EXPECT_FALSE(responder.answered());
  copy.resolve("1");
  responder.reject("late");
  responder.resolve("2");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(reply_text(got[0]), "1");
  EXPECT_TRUE(responder.answered());
}

// Calls from several threads at once, at-once and task alike, on a multi-threaded runtime: every call gets its own
// reply exactly once.
TEST(CommandDispatch, ConcurrentCallsEachGetTheirOwnReply) {
  constexpr int callers = 4;
  constexpr int calls_per_caller = 200;
  boost::asio::thread_pool runtime(4);
  StateRegistry states;
  testing::FakeUrlLauncher launcher;
  types::ManualClock clock;
  testing::FakeAppHandle app;
  // Guards replies and answers, which the responders change from several threads.
  std::mutex mutex;
  std::condition_variable answered;
  // One list for each call rather than one reply, so that a second answer would show as a size of
  // 2 and a lost one as 0.
  std::vector<std::vector<Reply>> replies(callers * calls_per_caller);
  int answers = 0;
  {
    Dispatcher dispatcher(test_rows, states, Services{.url_launcher = launcher, .clock = clock, .app = app},
                          [&](boost::asio::awaitable<void> work) {
                            boost::asio::co_spawn(runtime, std::move(work), boost::asio::detached);
                          });
    std::vector<std::jthread> threads;
    for (int caller = 0; caller < callers; ++caller) {
      threads.emplace_back([&, caller] {
        for (int index = 0; index < calls_per_caller; ++index) {
          // Gives each call its own number from 0 to 799: caller 2 at index 5 has 2 * 200 + 5 =
          // 405. Being odd, index 5 goes to echo_now.
          std::uint64_t id = caller * calls_per_caller + index;
          dispatcher.dispatch(Call{.name = index % 2 == 0 ? "echo_task" : "echo_now",
                                   .payload = boost::json::value{{"id", id}},
                                   .responder = Responder([&, id](Reply reply) {
                                     std::lock_guard lock(mutex);
                                     replies[id].push_back(std::move(reply));
                                     ++answers;
                                     answered.notify_all();
                                   })});
        }
      });
    }
    // Destroying a jthread joins it, so every dispatch call has returned before the wait starts.
    threads.clear();
    std::unique_lock lock(mutex);
    // The wait lets go of the mutex while it sleeps, which the responders need to count their
    // answers. The predicate covers answers that came before the wait, and the time limit turns a
    // lost reply into a failure instead of a hang.
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return answers == callers * calls_per_caller; }));
    // Lets the pool finish its tasks while the dispatcher they came from is still alive; it is
    // destroyed at the end of this block.
    runtime.join();
  }
  // No lock is needed from here on: the callers and the pool's threads have all been joined.
  for (std::size_t id = 0; id < replies.size(); ++id) {
    ASSERT_EQ(replies[id].size(), 1u) << id;
    EXPECT_EQ(reply_text(replies[id][0]), std::to_string(id));
  }
}

}  // namespace
}  // namespace kestrune::dispatch
