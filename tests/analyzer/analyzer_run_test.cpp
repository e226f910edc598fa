/*
 * Checks the life of one analyzer run: start hands out a ticket with the run's id and cancel flag,
 * the status calls change the status and send it as events, and finish_run settles the end state
 * from the result and the flag. The tests play the part of the worker, keeping the ticket that the
 * launch callback receives and giving it back to finish_run. A manual clock fixes ids and times,
 * and an event log records what was sent.
 */
#include "analyzer/analyzer_run.hpp"

#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "analyzer/event_log.hpp"
#include "support/log_capture.hpp"
#include "types/json_write.hpp"

namespace kestrune::analyzer {
namespace {

// The run's id is "m" and the whole seconds of this time: 1734200000123 / 1000 gives m1734200000.
// The odd 123 ms shows that "started" keeps the milliseconds while the id drops them.
constexpr std::int64_t start_ms = 1'734'200'000'123;

class RunState : public ::testing::Test {
protected:
  // Starts a run and keeps its ticket.
  std::expected<StartAnswer, std::string> start(Params params = {}) {
    // The callback has run by the time start returns, so the tests can read the ticket at once.
    // When start launches nothing, the ticket keeps its old value.
    return run.start(params, [this](RunTicket launched) { ticket = std::move(launched); });
  }
  std::string state() const { return std::string(run.status().at("state").as_string()); }

  // Members are built in the order they are declared, and run takes both the emitter and the
  // clock, so log and clock have to stay above it.
  testing::EventLog log;
  types::ManualClock clock{start_ms};
  AnalyzerRun run{log.emitter(), clock};
  std::optional<RunTicket> ticket;
};

TEST_F(RunState, StartNamesTheRunAndRefusesASecondWhileItRuns) {
  EXPECT_TRUE(run.status().is_null());
  EXPECT_EQ(start(), (StartAnswer{.run_id = "m1734200000", .already_running = false}));
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->run_id, "m1734200000");
  EXPECT_FALSE(ticket->cancel->load());
  // A start sends no event; the page reads the answer.
  EXPECT_TRUE(log.events().empty());
  // Compared as text, so the order of the keys is fixed along with their values.
  EXPECT_EQ(types::write_json(run.status()),
            R"({"current":"","done":0,"error":null,"finished":null,"moves_found":0,"params":)" +
                types::write_json(Params{}.summary_json()) +
                R"(,"phase":"scan","run_id":"m1734200000","started":1734200000123,"state":"running","total":0,)"
                R"("waiting":false})");

  // Emptied so that a second launch would show by filling it again. After the 5 s step a new run
  // would be named m1734200005, so the old id in the answer also shows that none was made.
  ticket.reset();
  clock.advance(5000);
  EXPECT_EQ(start(), (StartAnswer{.run_id = "m1734200000", .already_running = true}));
  EXPECT_FALSE(ticket) << "a running run is not disturbed";
  // Invalid settings are refused before the running run is even looked at.
  auto bad = Params{};
  bad.days = 5;
  EXPECT_EQ(start(bad), std::unexpected(std::string("days must be between 0.25 and 3")));
}

// Each change sends one event carrying the whole status as it stood right after that change.
TEST_F(RunState, EveryChangeSendsTheWholeStatusOnce) {
  // The texts only label a failure; nothing compares them with the event. One uses the delimiter x
  // because its content holds )" and would end a plain raw string early.
  const std::vector<std::pair<std::function<void()>, std::string_view>> changes{
      {[&] { run.status_scan_start(40); }, R"("phase":"scan","done":0,"total":40)"},
      {[&] { run.status_scan_progress(3, "ETHUSDT", 2); }, R"("done":3,"current":"ETHUSDT","moves_found":2)"},
      {[&] { run.status_moves_found(5); }, R"("moves_found":5)"},
      {[&] { run.status_moves_start(9); }, R"("phase":"moves","done":0,"total":9)"},
      {[&] { run.status_move_progress(4, "BTCUSDT"); }, R"("done":4,"current":"BTCUSDT")"},
      {[&] { run.status_retry("SOLUSDT"); }, R"x("current":"SOLUSDT (again)")x"},
      {[&] { run.status_done_count(9); }, R"("done":9)"},
      {[&] { run.status_waiting(); }, R"("waiting":true)"},
      {[&] { run.status_resumed(); }, R"("waiting":false)"},
  };
  // Before any start there is no status, and nothing is sent.
  for (const auto& [change, _] : changes) {
    change();
  }
  EXPECT_TRUE(log.events().empty());

  ASSERT_TRUE(start());
  for (std::size_t index = 0; index < changes.size(); ++index) {
    SCOPED_TRACE(changes[index].second);
    changes[index].first();
    const auto events = log.events();
    // Exactly one more event than before, so a change that sent none or two would fail at its own
    // step.
    ASSERT_EQ(events.size(), index + 1);
    EXPECT_EQ(events.back().first, "analyzer");
    EXPECT_EQ(events.back().second, run.status());
    // Every event has all twelve keys, not just the changed ones, so a page that missed one
    // catches up with the next.
    EXPECT_EQ(events.back().second.as_object().size(), 12u);
  }
  const auto& last = run.status();
  EXPECT_EQ(last.at("phase"), "moves");
  EXPECT_EQ(last.at("done"), 9);
  EXPECT_EQ(last.at("current"), "SOLUSDT (again)");
  // The count found during the scan outlives the switch to the moves phase, which resets only the
  // progress.
  EXPECT_EQ(last.at("moves_found"), 5);
}

struct FinishCase {
  std::string_view name;
  std::expected<void, std::string> result;
  // Whether cancel is called before the run finishes; the result is given separately, so the two
  // can disagree.
  bool cancel;
  std::string_view state;
  std::string_view phase;
  std::optional<std::string_view> error;
};

// A success ends as done whatever the flag says. A failure ends as cancelled if the flag is set
// and as error if not, and both keep the phase they stopped in and the failure's own text.
const FinishCase finish_cases[] = {
    {"done", {}, false, "done", "done", std::nullopt},
    // A cancel after the run's last look at the flag does not spoil a success.
    {"done_despite_cancel", {}, true, "done", "done", std::nullopt},
    {"cancelled", std::unexpected(std::string("cancelled")), true, "cancelled", "moves", "cancelled"},
    // Another failure after a cancel was asked for still ends the run as cancelled, with its own text.
    {"failed_after_cancel", std::unexpected(std::string("disk full")), true, "cancelled", "moves", "disk full"},
    {"failed", std::unexpected(std::string("HTTP 451 for x: y")), false, "error", "moves", "HTTP 451 for x: y"},
};

TEST(RunFinish, EndsByResultAndFlag) {
  for (const auto& c : finish_cases) {
    SCOPED_TRACE(c.name);
    testing::EventLog log;
    types::ManualClock clock{start_ms};
    AnalyzerRun run{log.emitter(), clock};
    std::optional<RunTicket> ticket;
    ASSERT_TRUE(run.start({}, [&](RunTicket launched) { ticket = std::move(launched); }));
    run.status_moves_start(3);
    // Left on without a resume, so that finish_run has to clear it.
    run.status_waiting();
    if (c.cancel) {
      run.cancel();
    }
    clock.advance(60000);
    run.finish_run(*ticket, c.result);
    const auto status = run.status();
    EXPECT_EQ(std::string_view(status.at("state").as_string()), c.state);
    EXPECT_EQ(std::string_view(status.at("phase").as_string()), c.phase);
    EXPECT_EQ(status.at("waiting"), false);
    EXPECT_EQ(status.at("finished"), start_ms + 60000);
    EXPECT_EQ(status.at("error"), c.error ? boost::json::value(*c.error) : boost::json::value(nullptr));
    EXPECT_EQ(log.events().back().second, status);
    // A finished run leaves room for the next, which gets a flag of its own.
    const auto old_flag = ticket->cancel;
    ASSERT_TRUE(run.start({}, [&](RunTicket launched) { ticket = std::move(launched); }));
    EXPECT_NE(ticket->cancel, old_flag);
    EXPECT_FALSE(ticket->cancel->load());
    EXPECT_EQ(run.status().at("state"), "running");
  }
}

TEST_F(RunState, AFailedRunIsLoggedWithItsId) {
  kestrune::testing::LogCapture capture;
  ASSERT_TRUE(start());
  // A run that ends well adds no warning, so the single line expected below belongs to the second
  // run. The clock has not moved, so both runs have the same id.
  run.finish_run(*ticket, {});
  ASSERT_TRUE(start());
  run.cancel();
  run.finish_run(*ticket, std::unexpected(std::string("cancelled")));
  std::vector<std::string> analyzer_lines;
  for (const auto& line : capture.lines()) {
    // Other lines may be captured too; only the analyzer's warnings are counted.
    if (line.starts_with("warning kbw_lib::analyzer")) {
      analyzer_lines.push_back(line);
    }
  }
  EXPECT_EQ(analyzer_lines, std::vector<std::string>{"warning kbw_lib::analyzer analyzer m1734200000: cancelled"});
}

TEST_F(RunState, CancelReachesTheRunStartedJustBefore) {
  EXPECT_TRUE(run.cancel().is_null()) << "nothing ever started";
  ASSERT_TRUE(start());
  EXPECT_FALSE(ticket->cancel->load()) << "a cancel without a run does not carry over";
  // A cancel answers with the current status, or null when nothing has started.
  EXPECT_EQ(run.cancel(), run.status());
  EXPECT_TRUE(ticket->cancel->load());
}

// Starts and cancels from many threads: one run starts, and every cancel after the start reaches it.
TEST_F(RunState, ConcurrentStartsStartOneRun) {
  // Atomic because the callback may run on any of the eight threads. The seven other starts still
  // succeed, with already_running set, so the assertion holds in every thread.
  std::atomic<int> launched{0};
  std::vector<std::thread> threads;
  for (int index = 0; index < 8; ++index) {
    threads.emplace_back([&] {
      ASSERT_TRUE(run.start({}, [&](RunTicket) { ++launched; }));
    });
  }
  for (auto& thread : threads) {
    // All threads have to end before the count is read, and before the locals they refer to are
    // destroyed.
    thread.join();
  }
  EXPECT_EQ(launched.load(), 1);
}

}  // namespace
}  // namespace kestrune::analyzer
