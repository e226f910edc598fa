/*
 * Runs the depth task against a fake WebSocket server and canned REST answers, on a clock that the
 * tests move themselves. The task loads a snapshot and applies stream events over it; when an
 * attempt fails it waits and starts over, and it ends once the book is no longer polled. The test
 * and the task share one BookState, which is read and written under its mutex. Network work
 * finishes at no fixed moment, so tests wait for a condition and advance the clock only to pass
 * the task's delays.
 */
#include "book/depth_book.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "book/book_rig.hpp"
#include "support/log_capture.hpp"

namespace kestrune::book {
namespace {

using namespace testing;
using kestrune::testing::LogCapture;

bool logged(LogCapture& logs, const std::string& line) {
  // Kept in a local so that the search result and end() belong to the same container. The whole
  // line has to match, level and logger name included.
  const auto lines = logs.lines();
  return std::ranges::find(lines, line) != lines.end();
}

std::shared_ptr<BookState> start(BookRig& rig, const std::string& symbol = "BTCUSDT") {
  auto book = rig.book(symbol);
  {
    // The lock ends with this block, so the task is not spawned while the book's mutex is held
    // here.
    std::lock_guard lock(book->mutex);
    book->running = true;
  }
  rig.hub()->spawn(run_depth_book(symbol, rig.hub(), book));
  return book;
}

bool synced(BookRig& rig, BookState& book) {
  return rig.read(book, [](BookState& state) { return state.synced; });
}

TEST(DepthBook, SyncsTheStreamOverTheSnapshot) {
  BookRig rig;
  // The snapshot ends at update 100 and the first event starts at 101, so they join up; the second
  // event names 105 as the one before it, which is where the first ended. The events add bid 998,
  // remove bid 999 with a quantity of 0 and add ask 1002, while ask 1001 stays from the snapshot.
  rig.server().on_ws(std::string(depth_path),
                     depth_script({depth_event(101, 105, 99, R"([["998","2"]])"),
                                   depth_event(106, 110, 105, R"([["999","0"]])", R"([["1002","3"]])")}));
  rig.hub()->recording().answer([](const std::string&, std::size_t) { return depth_snapshot(100); });
  auto book = start(rig);
  // Ask 1002 comes with the last event, so once it is there both events have been applied and the
  // checks below see the final book.
  ASSERT_TRUE(rig.wait_for([&] {
    return rig.read(*book, [](BookState& state) { return state.asks.contains(1002); });
  }));
  EXPECT_TRUE(synced(rig, *book));
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.bids; }), (BookSide{{998, 2}}));
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.asks; }), (BookSide{{1001, 1}, {1002, 3}}));
  const std::vector<fakes::RestRequest> want_rest{
      {types::VenueId::binance, "https://fapi.binance.com/fapi/v1/depth?symbol=BTCUSDT&limit=1000", 20}};
  EXPECT_EQ(rig.hub()->recording().requests(), want_rest);
  ASSERT_EQ(rig.server().requests().size(), 1);
  // The stream name takes the symbol in lower case, while the REST query keeps it in upper case.
  EXPECT_EQ(rig.server().requests()[0].target, "/public/stream?streams=btcusdt@depth@100ms");
}

struct FailureCase {
  std::string_view name;
  std::vector<std::string> frames;
  std::string_view error;
};

// Each failure drops the attempt, logs it, marks the book not synced and loads a new snapshot after 1 s.
TEST(DepthBook, FailedAttemptsStartOverWithANewSnapshot) {
  // In the first case update 101 is missing between the snapshot at 100 and an event that starts
  // at 102. In the second the next event names 106 as its predecessor although the last one
  // applied ended at 105. In the third the events are in order and the connection itself goes
  // away.
  const FailureCase cases[] = {
      {"first_event_after_snapshot", {depth_event(102, 105, 101)}, "snapshot older than first event"},
      {"sequence_gap", {depth_event(101, 105, 99), depth_event(107, 110, 106)}, "sequence gap"},
      {"stream_ends", {depth_event(101, 105, 99)}, "closed"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    LogCapture logs;
    BookRig rig;
    auto script = depth_script(test.frames);
    // Only this case closes the connection; in the others it stays open, so the error can come
    // only from the events.
    if (test.error == "closed") {
      script.steps.push_back(fakes::ws_drop());
    }
    rig.server().on_ws(std::string(depth_path), script);
    rig.hub()->recording().answer([](const std::string&, std::size_t) { return depth_snapshot(100); });
    auto book = start(rig);
    ASSERT_TRUE(rig.wait_for([&] { return logged(logs, fmt::format("warning kbw_lib::book book BTCUSDT: {}", test.error)); }));
    EXPECT_FALSE(synced(rig, *book));
    EXPECT_EQ(rig.snapshots(), 1);
    // Stops one millisecond short of the retry, then settles, so that a reload that came too early
    // would be counted.
    rig.advance(999ms, 999ms);
    rig.settle();
    EXPECT_EQ(rig.snapshots(), 1);
    rig.advance(1ms);
    // A retry opens a new connection as well as loading a new snapshot, hence two of each.
    EXPECT_TRUE(rig.wait_for([&] { return rig.snapshots() == 2 && rig.server().connections() == 2; }));
  }
}

TEST(DepthBook, TwentySecondsWithoutFramesIsIdle) {
  LogCapture logs;
  BookRig rig;
  // One event is enough to sync the book; after it the server stays quiet and the idle time runs.
  rig.server().on_ws(std::string(depth_path), depth_script({depth_event(101, 105, 99)}));
  rig.hub()->recording().answer([](const std::string&, std::size_t) { return depth_snapshot(100); });
  auto book = start(rig);
  ASSERT_TRUE(rig.wait_for([&] { return synced(rig, *book); }));
  // Nineteen seconds must still pass as a live stream; the twentieth ends the attempt and clears
  // the synced flag.
  rig.advance(19s);
  rig.settle();
  EXPECT_TRUE(synced(rig, *book));
  rig.advance(1s);
  EXPECT_TRUE(rig.wait_for([&] { return logged(logs, "warning kbw_lib::book book BTCUSDT: idle"); }));
  EXPECT_FALSE(synced(rig, *book));
}

TEST(DepthBook, RepeatedFailuresWaitLongerUpToThirtySeconds) {
  LogCapture logs;
  BookRig rig;
  rig.server().on_ws(std::string(depth_path), depth_script({}));
  rig.hub()->recording().answer(
      [](const std::string&, std::size_t) { return adapters::JsonAnswer(std::unexpected("server error 503")); });
  auto book = start(rig);
  ASSERT_TRUE(rig.wait_for([&] { return rig.snapshots() == 1; }));
  // The wait doubles from 1 s to 16 s, and the next step would be 32 s but is capped at 30 s.
  // Together the waits are 91 s, more than a book lives without a poll, so the poll time is
  // renewed in each round.
  for (const auto wait : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
    SCOPED_TRACE(wait.count());
    const auto before = rig.snapshots();
    // Keeps the book polled, as the chart would.
    rig.touch(*book);
    // Checks just before the deadline that nothing was requested, then moves the last millisecond
    // and expects exactly one more request.
    rig.advance(wait - 1ms, 500ms);
    rig.settle();
    EXPECT_EQ(rig.snapshots(), before);
    rig.advance(1ms);
    ASSERT_TRUE(rig.wait_for([&] { return rig.snapshots() == before + 1; }));
  }
  EXPECT_TRUE(logged(logs, "warning kbw_lib::book book BTCUSDT: server error 503"));
}

TEST(DepthBook, HousekeepingPrunesRecordsAndEndsAMinuteAfterTheLastPoll) {
  BookRig rig;
  rig.server().on_ws(std::string(depth_path), depth_script({depth_event(101, 105, 99)}));
  rig.hub()->recording().answer([](const std::string&, std::size_t) {
    // The mid is 1000, so bid 849 and ask 1151 lie just outside the fifteen percent that pruning
    // keeps.
    return depth_snapshot(100, R"([["999","1"],["849","1"]])", R"([["1001","1"],["1151","1"]])");
  });
  auto book = start(rig);
  {
    std::lock_guard lock(book->mutex);
    book->bucket_ticks = 5;
    book->range_frac = 0.01;
    // Counts as heat asked for just now; without a recent request the housekeeping would record no
    // snapshot.
    book->last_heat_ms = rig.now_ms();
  }
  ASSERT_TRUE(rig.wait_for([&] { return synced(rig, *book); }));
  rig.advance(1s);
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.bids; }), (BookSide{{999, 1}}));
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.asks; }), (BookSide{{1001, 1}}));
  const auto recorded = rig.read(*book, [](BookState& state) { return state.history.size(); });
  // Only a lower bound, because the test does not fix how often housekeeping has run by now. The
  // levels checked next are 999 / 5 = 199 on the bid side and 1001 / 5 = 200 on the ask side.
  EXPECT_GE(recorded, 1);
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.history.back().levels; }),
            (std::vector<HeatLevel>{{199, 1, 0}, {200, 0, 1}}));
}

TEST(DepthBook, EndsWhenNoLongerPolledAndReleasesTheBook) {
  BookRig rig;
  rig.server().on_ws(std::string(depth_path), depth_script({depth_event(101, 105, 99)}));
  rig.hub()->recording().answer([](const std::string&, std::size_t) { return depth_snapshot(100); });
  auto book = start(rig);
  ASSERT_TRUE(rig.wait_for([&] { return synced(rig, *book); }));
  {
    std::lock_guard lock(book->mutex);
    book->history.push_back({});
    // As if the last poll came 59 s ago and the stream kept talking.
    book->last_poll_ms = rig.now_ms() - 59000;
  }
  // The poll is now 60 s old, which still keeps the task alive. One second later it is 61 s old
  // and the task ends, clearing the book on its way out.
  rig.advance(1s);
  EXPECT_TRUE(rig.read(*book, [](BookState& state) { return state.running; }));
  rig.advance(1s);
  ASSERT_TRUE(rig.wait_for([&] { return rig.hub()->tasks().running() == 0; }));
  rig.read(*book, [](BookState& state) {
    EXPECT_FALSE(state.running || state.synced);
    EXPECT_TRUE(state.bids.empty() && state.asks.empty() && state.history.empty());
    return 0;
  });
}

TEST(DepthBook, ANewTickReloadsTheSnapshotOnTheSameStream) {
  BookRig rig;
  auto script = depth_script({depth_event(101, 105, 99)});
  // Holds the second event back, so that the book syncs on the first one and the tick can be
  // changed before the next arrives.
  script.steps.push_back(fakes::ws_pause(300ms));
  script.steps.push_back(fakes::ws_send(net::WsFrame::text(depth_event(106, 110, 105, R"([["99.5","2"]])"))));
  rig.server().on_ws(std::string(depth_path), script);
  // The first request gets the snapshot at 100, later ones the snapshot at 108. The pending event
  // covers 106 to 110, so it spans the new snapshot and is still applied over it.
  rig.hub()->recording().answer([](const std::string&, std::size_t index) {
    return index == 0 ? depth_snapshot(100) : depth_snapshot(108, R"([["99.5","1"]])", R"([["100.5","1"]])");
  });
  auto book = start(rig);
  ASSERT_TRUE(rig.wait_for([&] { return synced(rig, *book); }));
  {
    // What a poll that finds a new tick size does.
    std::lock_guard lock(book->mutex);
    book->tick = 0.5;
    book->bids.clear();
    book->asks.clear();
    book->synced = false;
    // The counter tells the running task that the tick has changed; clearing the levels alone
    // would not make it load a snapshot.
    ++book->tick_changes;
  }
  ASSERT_TRUE(rig.wait_for([&] { return synced(rig, *book); }));
  EXPECT_EQ(rig.snapshots(), 2);
  // The stream was kept: only the snapshot was loaded a second time.
  EXPECT_EQ(rig.server().connections(), 1);
  // The event that asked for the reload is applied over the new snapshot, keyed by the new tick.
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.bids; }), (BookSide{{199, 2}}));
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.asks; }), (BookSide{{201, 1}}));
}

TEST(DepthBook, ABookNotPolledForAMinuteNeverConnects) {
  BookRig rig;
  auto book = rig.book("BTCUSDT");
  {
    std::lock_guard lock(book->mutex);
    // One millisecond past the limit; at exactly 60000 the book would still count as polled.
    book->last_poll_ms = rig.now_ms() - 60001;
    book->running = true;
  }
  rig.hub()->spawn(run_depth_book("BTCUSDT", rig.hub(), book));
  ASSERT_TRUE(rig.wait_for([&] { return rig.hub()->tasks().running() == 0; }));
  EXPECT_EQ(rig.server().connections(), 0);
  // The flag is cleared on this early way out too, so a later poll can start the task again.
  EXPECT_FALSE(rig.read(*book, [](BookState& state) { return state.running; }));
}

}  // namespace
}  // namespace kestrune::book
