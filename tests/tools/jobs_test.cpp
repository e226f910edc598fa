/*
 * Exercises the job registry and the tool commands on top of it, with two scripted coroutines in
 * place of the real analysis and scan bodies. A job's version rises when it starts running and
 * when a result is stored, and a reader in tool_job_get sleeps until that number moves or its wait
 * runs out. The rig joins the registry to a virtual clock and a list of recorded events, so a test
 * moves time by hand and then reads the status or the events. Bodies and readers are tasks on the
 * rig's executor: let them settle before advancing the clock, or their timers start late.
 */
#include "tools/jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/runtime/clock.hpp"
#include "net/runtime/task.hpp"
#include "scripted_source.hpp"
#include "support/virtual_runtime.hpp"
#include "tools/job_commands.hpp"
#include "types/json_write.hpp"

namespace kestrune::tools {
namespace {

using namespace std::chrono_literals;

// Upper bound for ends and result_of, so a job or reply that hangs fails its test instead of
// blocking the run.
constexpr auto busy_limit = std::chrono::seconds(10);

// An analysis body that plays its tickers as a script: "sleep" waits a second, "item" stores an item,
// "progress" only moves the done count, "park" waits an hour, "fail" ends as a failed symbol list and "throw"
// as a fault.
boost::asio::awaitable<bool> script_body(std::vector<std::string> steps, std::shared_ptr<Job> job,
                                         std::shared_ptr<CachedFetcher> /*fetcher*/) {
  // The index doubles as progress: a result stored at index 1 is reported as two steps done. A
  // name that matches no branch is skipped, so ordinary tickers such as "btc" run through at once
  // and the job ends as done.
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const auto& step = steps[index];
    if (step == "sleep") {
      co_await net::sleep(1s);
    } else if (step == "item") {
      job->push_result(boost::json::object{{"step", index}}, index);
    } else if (step == "progress") {
      job->set_current(step, index);
    } else if (step == "park") {
      co_await net::sleep(1h);
    } else if (step == "fail") {
      // True stands for a symbol list that did not load: the job ends in error with
      // symbol_list_failure_text, and later steps are not played.
      co_return true;
    } else if (step == "throw") {
      // The registry turns the exception into the fixed text "internal error"; the message given
      // here does not reach the status.
      throw std::runtime_error("scripted fault");
    }
  }
  co_return false;
}

// A scan that checks a symbol without a row at 1 s and stores one at 2 s and 4 s, then waits an hour.
boost::asio::awaitable<bool> slow_scan(ScanRequest /*request*/, std::shared_ptr<Job> job,
                                       std::shared_ptr<CachedFetcher> /*fetcher*/) {
  // The version does not move here. Running makes it 1, the row at 2 s makes it 2 and the row at 4
  // s makes it 3. The JobGet wait test counts on these numbers and times, so its clock steps must
  // change along with them.
  job->set_total(3, 0);
  co_await net::sleep(1s);
  // Without a row the done count rises but the version stays, which lets a test tell mere progress
  // from a stored result.
  job->on_row(1, 3, 0, std::nullopt);
  co_await net::sleep(1s);
  job->on_row(2, 3, 1, ScanRow{.symbol = "BTCUSDT", .matched = {{"HIGH FUNDING", "warn", ScanTrait::funding}}});
  co_await net::sleep(2s);
  job->on_row(3, 3, 2, ScanRow{.symbol = "ETHUSDT", .matched = {{"HIGH FUNDING", "warn", ScanTrait::funding}}});
  // Holds the scan open long after its last row, so a second start still joins it and a reader
  // capped at 60 s meets no further version.
  co_await net::sleep(1h);
  co_return false;
}

// Both scripted bodies ignore their fetcher, so the source needs no answers. The start time of
// 1797681600000 ms comes back in a status in seconds, as started_at 1797681600.0.
struct JobsRig : testing::VirtualRuntime {
  JobsRig() : VirtualRuntime(1'797'681'600'000) {}
  // Every parked body and waiting reader runs out, so no task outlives the test.
  ~JobsRig() { advance(std::chrono::hours(10), std::chrono::minutes(10)); }

  // The events callback captures this and uses members declared further down, so jobs may be
  // started only once the rig is fully built. At the other end the destructor's body runs before
  // any member is destroyed, so late events still find their list.
  std::shared_ptr<Jobs> jobs = Jobs::create({.executor = executor(),
                                             .source = std::make_shared<ScriptedSource>(),
                                             .events = [this](std::string name, boost::json::value payload) {
                                               // A job may report while a test reads the list, so
                                               // the tests take this lock too.
                                               std::lock_guard lock(events_mutex);
                                               events.emplace_back(std::move(name), std::move(payload));
                                             },
                                             .wall = &wall(),
                                             .scan = &slow_scan,
                                             .analysis = &script_body});
  std::mutex events_mutex;
  std::vector<std::pair<std::string, boost::json::value>> events;

  // Goes straight to the registry, past the trimming and suffix rules of tool_analysis_start, so
  // step names reach script_body as written.
  std::string analysis(std::vector<std::string> steps) { return jobs->start_analysis(std::move(steps)); }
  // The id must still be known: get answers null for a forgotten job, and the result is
  // dereferenced unchecked.
  JobState state_of(const std::string& id) { return jobs->get(id)->state(); }
  // Holds the job: a lookup after its end may already forget it.
  bool ends(const std::string& id) {
    const auto job = jobs->get(id);
    return wait_for([&] { return job_has_ended(job->state()); }, busy_limit);
  }

  // Starts a tool_job_get and answers what it gave once it is done.
  net::JoinHandle<std::expected<boost::json::value, std::string>> get(std::string id, std::optional<double> wait,
                                                                     std::optional<std::uint64_t> since = {}) {
    // Hands back the handle while the reader may still be waiting, so a test can move the clock
    // and check is_finished in between.
    return net::spawn(executor(), tool_job_get(std::move(id), wait, since, jobs));
  }
  // Takes the value out of the finished task's state directly, so the test body needs no coroutine
  // to join it.
  template <typename T>
  T result_of(const net::JoinHandle<T>& handle) {
    EXPECT_TRUE(wait_for([&] { return handle.is_finished(); }, busy_limit));
    return handle.state()->take().value();
  }
};

// Folds both outcomes into one string, so a comparison with a state name that fails prints the
// error text.
std::string state_text(const std::expected<boost::json::value, std::string>& reply) {
  return reply ? std::string(reply->at("state").as_string()) : reply.error();
}

// One counter serves both kinds and the letter alone tells them apart, giving s_1, a_2, a_3, s_4.
// The joined start in between uses up no number.
TEST(Jobs, NumbersRunAcrossKindsAndOneScanAtATime) {
  JobsRig rig;
  const auto first = rig.jobs->start_scan({});
  EXPECT_EQ(first.id, "s_1");
  EXPECT_FALSE(first.already_running);
  EXPECT_EQ(rig.analysis({"park"}), "a_2");  // a running scan does not hold an analysis back
  const auto again = rig.jobs->start_scan({});
  EXPECT_EQ(again.id, "s_1");  // joined, nothing created
  EXPECT_TRUE(again.already_running);
  EXPECT_EQ(rig.analysis({}), "a_3");
  // Nothing is awaited before the next start, so the cancel itself has to free the scan slot, not
  // the later end of the stopped body.
  rig.jobs->cancel("s_1");
  EXPECT_EQ(rig.jobs->start_scan({}).id, "s_4");
}

TEST(Jobs, TwoScanStartsAtTheSameMomentMakeOneJob) {
  JobsRig rig;
  // Each thread writes its own element and the join comes before the reads, so the array needs no
  // lock.
  Jobs::ScanStart starts[2];
  std::thread other([&] { starts[1] = rig.jobs->start_scan({}); });
  starts[0] = rig.jobs->start_scan({});
  other.join();
  EXPECT_EQ(starts[0].id, starts[1].id);
  // Either thread may win, so the test asks that exactly one of them created the job, not which
  // one.
  EXPECT_NE(starts[0].already_running, starts[1].already_running);
  EXPECT_EQ(rig.jobs->get("s_2"), nullptr);
}

TEST(Jobs, ABodyEndsItsJobByItsOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    JobState state;
    boost::json::value error;
  };
  // A null error is part of the expectation for a job that finished. The fault case stores an item
  // first, so a result already held does not turn the outcome into done.
  const Case cases[] = {
      {"finished", {"item", "progress"}, JobState::done, nullptr},
      {"no symbol list", {"fail"}, JobState::error, boost::json::string(symbol_list_failure_text)},
      {"a fault", {"item", "throw"}, JobState::error, "internal error"},
  };
  JobsRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = rig.analysis(c.steps);
    ASSERT_TRUE(rig.ends(id));
    const auto status = rig.jobs->get(id)->status_json();
    EXPECT_EQ(rig.state_of(id), c.state);
    EXPECT_EQ(status.at("error"), c.error);
    EXPECT_TRUE(status.at("finished_at").is_double());
    if (c.state == JobState::done) {
      // Object equality is exact: besides the counts, this checks that "current", present while an
      // analysis runs, is gone once it is done.
      EXPECT_EQ(status.at("progress"), (boost::json::object{{"done", 2}, {"total", 2}}));
    }
  }
}

TEST(Jobs, ACancelEndsAJobOnceAndForAll) {
  JobsRig rig;
  const auto id = rig.analysis({"item", "park", "item"});
  // The pointer is kept from before the cancel, so the checks below read this very job whatever
  // the registry does with its entry in two hours.
  const auto job = rig.jobs->get(id);
  ASSERT_TRUE(rig.wait_for([&] { return job->version() == 2; }));  // running, one item
  auto reply = tool_job_cancel(id, rig.jobs);
  EXPECT_EQ(state_text(reply), "cancelled");
  EXPECT_EQ(state_text(tool_job_cancel(id, rig.jobs)), "cancelled");  // an ended job is left as it is
  rig.advance(2h, 10min);  // past the park: a body that was not stopped would store its second item
  rig.settle();
  const auto status = job->status_json();
  EXPECT_EQ(status.at("state"), "cancelled");
  EXPECT_EQ(status.at("error"), nullptr);
  EXPECT_EQ(status.at("results").as_array().size(), 1u);  // the stopped body stored nothing more
  EXPECT_EQ(tool_job_cancel("a_99", rig.jobs).error(), "no job 'a_99'");
}

// A cancel that lands between the body's start and the running mark must not be undone by the mark.
TEST(Jobs, ACancelWhileQueuedStays) {
  JobsRig rig;
  // Built by hand, without the registry, because the order of cancel and mark_running has to be
  // forced here. The sleeping task only supplies an abort handle.
  Job job("a_1", JobKind::analysis, boost::json::object{}, {}, {.wall = &rig.wall(), .steady = rig.executor()});
  auto body = net::spawn(rig.executor(), net::sleep(1h));
  EXPECT_EQ(job.cancel(), JobState::cancelled);
  // False reports that the job was ended already. The total of 3 passed along is dropped as well,
  // so progress keeps its 0.
  EXPECT_FALSE(job.mark_running(body.abort_handle(), 3));
  EXPECT_EQ(job.state(), JobState::cancelled);
  EXPECT_EQ(job.status_json().at("progress").at("total"), 0);
  body.abort();
}

TEST(Jobs, EndedJobsAreForgottenAfterTheKeepTimeOrPastTwenty) {
  JobsRig rig;
  const auto ended = rig.analysis({});
  // Three parks make three hours, so this job is still running when the keep time of the other one
  // has passed.
  const auto parked = rig.analysis({"park", "park", "park"});
  ASSERT_TRUE(rig.ends(ended));
  rig.advance(job_keep_time - 1s, 60s);
  EXPECT_NE(rig.jobs->get(ended), nullptr);
  // The last second lands exactly on the keep time, and that already counts as expired.
  rig.advance(1s);
  EXPECT_EQ(rig.jobs->get(ended), nullptr);
  EXPECT_NE(rig.jobs->get(parked), nullptr);  // not ended: kept however old
  auto gone = rig.get(ended, std::nullopt);
  EXPECT_EQ(rig.result_of(gone).error(), "no job 'a_1' (finished jobs are kept for 30 minutes)");

  // 20 parked jobs and one more that ends: the ended one goes at the next lookup.
  for (int count = 0; count < 19; ++count) {
    rig.analysis({"park"});
  }
  // With a_2 and the 19 above there are 20 running jobs, and this is the 21st. Running jobs count
  // towards the limit but cannot be dropped, so the one that ended goes although it is the newest.
  const auto last = rig.analysis({});
  ASSERT_TRUE(rig.ends(last));
  EXPECT_EQ(rig.jobs->get(last), nullptr);
  const auto one_more = rig.analysis({"park"});
  EXPECT_NE(rig.jobs->get(one_more), nullptr);
  EXPECT_NE(rig.jobs->get(parked), nullptr);
  // 21 jobs that have not ended all stay.
  EXPECT_NE(rig.jobs->get("a_3"), nullptr);
}

TEST(Jobs, StatusAndEventsAreWrittenWithSortedKeys) {
  JobsRig rig;
  // Traced: running gives version 1, "progress" leaves it there, and "item" at index 1 stores
  // {"step":1} and makes it 2. The park then holds the job still, so the text below is stable.
  const auto id = rig.analysis({"progress", "item", "park"});
  ASSERT_TRUE(rig.wait_for([&] { return rig.jobs->get(id)->version() == 2; }));
  const auto text = types::write_json(rig.jobs->get(id)->status_json());
  // "current" is the step in upper case while "tickers" keeps it as given. It still names the
  // first step, as storing an item does not change it.
  EXPECT_EQ(text,
            R"({"error":null,"finished_at":null,"job_id":"a_1","kind":"analysis","params":{"detail":"full",)"
            R"("include_tradfi":false,"priority":"user","resolve":"strict","tickers":["progress","item","park"]},)"
            R"("progress":{"current":"PROGRESS","done":2,"total":3},"results":[{"step":1}],)"
            R"("started_at":1797681600.0,"state":"running","version":2})");
  std::lock_guard lock(rig.events_mutex);
  ASSERT_FALSE(rig.events.empty());
  for (const auto& [name, payload] : rig.events) {
    EXPECT_EQ(name, "job");
    EXPECT_EQ(payload.at("job_id"), "a_1");
  }
  // An event is a shorter status: it carries the number of results as "found" and leaves out the
  // results, the parameters and both times.
  EXPECT_EQ(types::write_json(rig.events.back().second),
            R"({"error":null,"found":1,"job_id":"a_1","kind":"analysis","progress":{"current":"PROGRESS","done":2,)"
            R"("total":3},"state":"running","version":2})");
}

TEST(Jobs, FrequentScanReportsAreThrottled) {
  JobsRig rig;
  Job job("s_1", JobKind::scan, boost::json::object{}, [&](std::string, boost::json::value) {
    std::lock_guard lock(rig.events_mutex);
    // The test looks at how many events come, so the payload is dropped.
    rig.events.emplace_back("job", nullptr);
  }, {.wall = &rig.wall(), .steady = rig.executor()});
  const auto sent = [&] {
    std::lock_guard lock(rig.events_mutex);
    return rig.events.size();
  };
  job.on_row(1, 9, 0, std::nullopt);  // the first is sent: the last event counts as 200 ms ago
  // This and the next report fall on the same virtual instant as the first, so both are withheld.
  job.on_cached();
  job.on_row(2, 9, 1, std::nullopt);
  EXPECT_EQ(sent(), 1u);
  rig.advance(200ms);
  // Exactly 200 ms after the last event sent is late enough.
  job.on_cached();
  EXPECT_EQ(sent(), 2u);
  job.on_row(3, 9, 2, ScanRow{.symbol = "BTCUSDT", .matched = {{"HIGH FUNDING", "warn", ScanTrait::funding}}});
  EXPECT_EQ(sent(), 3u);  // a row is always sent
  // Throttling holds back events, not counts: both cached answers are in the total although one of
  // them sent nothing.
  EXPECT_EQ(job.status_json().at("progress"),
            (boost::json::object{{"below_filter", 0}, {"cached", 2}, {"done", 3}, {"total", 9}}));
}

TEST(JobGet, WaitsForTheNextVersionOrTheDeadline) {
  JobsRig rig;
  const auto id = rig.jobs->start_scan({}).id;
  ASSERT_TRUE(rig.wait_for([&] { return rig.jobs->get(id)->version() == 1; }));
  // No "since": the next stored row ends the wait at 2 s; the symbol checked at 1 s does not.
  const auto start = rig.clock().now();
  // With no "since" the reader compares against the version at the time of its call, here 1.
  auto next_row = rig.get(id, 10);
  rig.settle(10ms);
  rig.advance(1s, 100ms);
  EXPECT_FALSE(next_row.is_finished());
  rig.advance(1s, 100ms);
  ASSERT_TRUE(rig.wait_for([&] { return next_row.is_finished(); }));
  // An exact 2 s also shows that neither settle nor wait_for moved the virtual clock.
  EXPECT_EQ(rig.clock().now() - start, 2s);
  EXPECT_EQ(rig.result_of(next_row)->at("version"), 2);

  // Only progress moves: the wait runs to its end. 1000 s is held to 60 s.
  auto progress_only = rig.get(id, 1000, /*since=*/3);
  EXPECT_TRUE(rig.wait_for([&] { return progress_only.is_finished(); }));  // 3 differs from 2: at once
  auto long_wait = rig.get(id, 1000);
  rig.settle(10ms);
  rig.advance(2s, 100ms);  // the row at 4 s lands
  ASSERT_TRUE(rig.wait_for([&] { return long_wait.is_finished(); }));
  // The last row is in and the scan sleeps for an hour, so only the deadline can end this wait:
  // still open at 59.999 s, answered at 60 s with version 3 unchanged.
  auto capped = rig.get(id, 1000);
  rig.settle(10ms);
  rig.advance(60s - 1ms, 1s);
  EXPECT_FALSE(capped.is_finished());
  rig.advance(1ms);
  ASSERT_TRUE(rig.wait_for([&] { return capped.is_finished(); }));
  EXPECT_EQ(rig.result_of(capped)->at("version"), 3);
}

TEST(JobGet, AnswersAtOnceWithoutWaitOrForAnEndedJob) {
  JobsRig rig;
  const auto parked = rig.analysis({"park"});
  const auto ended = rig.analysis({});
  ASSERT_TRUE(rig.ends(ended));
  struct Case {
    const char* name;
    std::string id;
    std::optional<double> wait;
    std::optional<std::uint64_t> since;
  };
  // Nothing in the loop advances the clock, so a reply that really waited would not finish. A wait
  // below zero or not finite counts as none, and a "since" of 99 differs from the version, which
  // is enough to answer.
  const Case cases[] = {
      {"no wait", parked, std::nullopt, std::nullopt},
      {"a negative wait", parked, -5, std::nullopt},
      {"a wait that is no number", parked, std::numeric_limits<double>::infinity(), std::nullopt},
      {"a since ahead of the version", parked, 30, 99},
      {"an ended job", ended, 30, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = rig.get(c.id, c.wait, c.since);
    EXPECT_TRUE(rig.wait_for([&] { return reply.is_finished(); }));
    EXPECT_TRUE(rig.result_of(reply).has_value());
  }
  EXPECT_EQ(job_wait_time(0.25), 250ms);
  EXPECT_EQ(job_wait_time(std::numeric_limits<double>::quiet_NaN()), 0s);
}

TEST(JobCommands, AnalysisTickersAreNormalisedAndCounted) {
  JobsRig rig;
  auto started = tool_analysis_start({"btcusdt", " ETH ", "", "USDT", "  "}, rig.jobs);
  ASSERT_TRUE(started);
  const auto id = std::string(started->at("job_id").as_string());
  // Blank entries are dropped and the rest trimmed. A trailing "usdt" goes in either case while
  // the remaining letters keep theirs, and a bare "USDT" stays, since cutting it would leave
  // nothing.
  EXPECT_EQ(rig.jobs->get(id)->status_json().at("params").at("tickers"), (boost::json::array{"btc", "ETH", "USDT"}));
  EXPECT_EQ(normalize_ticker("btcusdt "), "btc");
  EXPECT_EQ(tool_analysis_start({"", " "}, rig.jobs).error(), "give at least one ticker");
  // The entries are all the same, so the limit counts repeats too: 201 are refused and 200
  // accepted.
  EXPECT_EQ(tool_analysis_start(std::vector<std::string>(201, "x"), rig.jobs).error(),
            "at most 200 tickers per analysis");
  EXPECT_TRUE(tool_analysis_start(std::vector<std::string>(200, "x"), rig.jobs));
  EXPECT_EQ(tool_analysis_start(std::vector<std::string>(10'000, "x"), rig.jobs).error(),
            "at most 200 tickers per analysis");
}

TEST(JobCommands, ScanRequestsAreCheckedBeforeAJobExists) {
  JobsRig rig;
  EXPECT_EQ(tool_scan_start(std::vector<std::string>{"Funding"}, std::nullopt, rig.jobs).error(),
            "unknown trait 'Funding' (use funding, divergence, volume_median)");
  EXPECT_EQ(tool_scan_start(std::nullopt, -1, rig.jobs).error(), "min_volume_usd must be a number >= 0");
  // A refused request must not use up a number or leave a job behind, so the first valid start
  // below still gets s_1.
  EXPECT_EQ(rig.jobs->get("s_1"), nullptr);
  const auto started = tool_scan_start(std::nullopt, std::nullopt, rig.jobs);
  EXPECT_EQ(*started, (boost::json::object{{"job_id", "s_1"}, {"already_running", false}}));
  // Zero is a valid floor. It differs from the running scan's default, yet the start joins that
  // scan and does not queue a second one.
  EXPECT_EQ(tool_scan_start(std::nullopt, 0, rig.jobs)->at("already_running"), true);
  const std::string huge(1 << 20, 'x');
  // An id of 1048576 characters matches no job, so the answer is an error at once, without using
  // the 5 s wait.
  auto reply = rig.get(huge, 5);
  EXPECT_TRUE(rig.wait_for([&] { return reply.is_finished(); }));
  EXPECT_FALSE(rig.result_of(reply).has_value());
}

}  // namespace
}  // namespace kestrune::tools
