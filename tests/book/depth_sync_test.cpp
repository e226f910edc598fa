/*
 * Feeds depth events and REST snapshots, written as JSON text, through DepthSync into a BookState,
 * then checks the returned outcome, the synced flag and the levels. A snapshot is loaded before
 * the first event in every test, since its lastUpdateId decides which event may come first. From
 * then on each event must carry as pu the u of the event before. Levels are keyed by price over
 * tick, so the book's tick has to be set before a snapshot is loaded.
 */
#include "book/depth_sync.hpp"

#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::book {
namespace {

// The bids and asks are pasted in as JSON text, so a caller passes a whole array such as
// [["9","2"]]; the default [] changes no level. Doubled braces are fmt's escape for single ones.
std::string event(std::int64_t first, std::int64_t final, std::int64_t previous, std::string_view bids = "[]",
                  std::string_view asks = "[]") {
  return fmt::format(R"({{"stream":"btcusdt@depth@100ms","data":{{"e":"depthUpdate","E":1,"T":1,"s":"BTCUSDT",)"
                     R"("U":{},"u":{},"pu":{},"b":{},"a":{}}}}})",
                     first, final, previous, bids, asks);
}

adapters::DepthSnapshot snapshot(std::string_view answer) {
  return adapters::read_depth_snapshot(boost::json::parse(answer));
}

struct Fixture {
  BookState book;
  DepthSync sync;
  // With the default id 100 the first event may start at 101 at the latest. The tick is set first
  // because loading keys the levels with it: at tick 1 the bid 10 gets the key 10.
  explicit Fixture(std::int64_t last_update_id = 100) {
    book.tick = 1;
    sync.load_snapshot(book, snapshot(fmt::format(R"({{"lastUpdateId":{},"bids":[["10","1"]],"asks":[["12","1"]]}})",
                                             last_update_id)));
  }
};

struct SyncCase {
  std::string_view name;
  std::vector<std::string> frames;
  std::optional<std::string_view> error;  // of the last frame; none: every frame passes
  bool synced;
  // The whole bid side after the last frame. Tick is 1, so keys equal prices; {10, 1} is what the
  // snapshot left there.
  BookSide bids;
};

TEST(DepthSync, SequenceRules) {
  // The pu of the first event is not compared with anything: 90 to 105 with pu 80 passes because
  // it spans the snapshot's id 100. A quantity of 0 removes its level, and a sequence gap leaves
  // synced as it was.
  const SyncCase cases[] = {
      {"first_reaches_back_one", {event(101, 105, 99, R"([["9","2"]])")}, std::nullopt, true, {{9, 2}, {10, 1}}},
      {"first_overlaps_snapshot", {event(90, 105, 80, R"([["10","3"]])")}, std::nullopt, true, {{10, 3}}},
      {"first_starts_after_snapshot", {event(102, 105, 101)}, snapshot_too_old_text, false, {{10, 1}}},
      // Older than the snapshot: skipped while the first event is awaited and afterwards alike.
      {"old_while_awaiting", {event(80, 99, 70, R"([["10","0"]])")}, std::nullopt, false, {{10, 1}}},
      {"old_after_first",
       {event(101, 105, 99), event(80, 99, 70, R"([["10","0"]])"), event(106, 107, 105)},
       std::nullopt,
       true,
       {{10, 1}}},
      {"continues_from_last_u",
       {event(101, 105, 99), event(106, 110, 105, R"([["10","0"],["8","4"]])")},
       std::nullopt,
       true,
       {{8, 4}}},
      {"gap_after_first", {event(101, 105, 99), event(107, 110, 106)}, sequence_gap_text, true, {{10, 1}}},
      // Missing ids read as 0, so an event without "pu" breaks the chain.
      {"missing_pu",
       {event(101, 105, 99), R"({"data":{"e":"depthUpdate","U":106,"u":110,"b":[]}})"},
       sequence_gap_text,
       true,
       {{10, 1}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Fixture rig;
    // Each frame overwrites the outcome, so only the last one's is compared; the earlier frames
    // show in the chain and in the levels.
    std::expected<FrameEffect, std::string> outcome = FrameEffect::none;
    for (const auto& frame : test.frames) {
      outcome = rig.sync.on_frame(rig.book, frame);
    }
    if (test.error) {
      EXPECT_EQ(outcome, std::unexpected(std::string(*test.error)));
    } else {
      EXPECT_TRUE(outcome.has_value()) << outcome.error();
    }
    EXPECT_EQ(rig.book.synced, test.synced);
    EXPECT_EQ(rig.book.bids, test.bids);
  }
}

TEST(DepthSync, FramesThatAreNoDepthEventsAreSkipped) {
  // The last three frames carry ids that would be accepted as a first event, so only their "e"
  // (another type, absent, or a number) can keep them out.
  const std::string_view frames[] = {
      "not json", "[1,2]", R"({"result":null,"id":1})", R"({"data":[]})",
      R"({"data":{"e":"aggTrade","U":101,"u":105,"pu":99}})", R"({"data":{"U":101,"u":105,"pu":99}})",
      R"({"data":{"e":7,"U":101,"u":105,"pu":99}})",
  };
  Fixture rig;
  for (const auto frame : frames) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(rig.sync.on_frame(rig.book, frame), FrameEffect::none);
  }
  EXPECT_FALSE(rig.book.synced);
  // The sequence is untouched: the first real event is still the first.
  EXPECT_TRUE(rig.sync.on_frame(rig.book, event(101, 105, 99)).has_value());
  EXPECT_TRUE(rig.book.synced);
}

TEST(DepthSync, ASnapshotReplacesTheLevelsAndRestartsTheSequence) {
  Fixture rig;
  // Gives both sides a level and starts the chain at u 105, so the next snapshot has something to
  // replace.
  ASSERT_TRUE(rig.sync.on_frame(rig.book, event(101, 105, 99, R"([["7","1"]])", R"([["13","2"]])")).has_value());
  rig.book.tick = 0.5;
  // A snapshot without "asks" leaves that side empty; the new tick keys its levels.
  rig.sync.load_snapshot(rig.book, snapshot(R"({"lastUpdateId":"200","bids":[["10.25","1"]]})"));
  EXPECT_FALSE(rig.book.synced);
  // 10.25 over the new tick 0.5 is 20.5, which is rounded to the key 21; the old keys 10 and 7 are
  // gone.
  EXPECT_EQ(rig.book.bids, (BookSide{{21, 1}}));
  EXPECT_TRUE(rig.book.asks.empty());
  // A chain still running from 105 would answer with a sequence gap. The other text shows that a
  // first event is awaited again, and 202 is past 201.
  EXPECT_EQ(rig.sync.on_frame(rig.book, event(202, 205, 201)), std::unexpected(std::string(snapshot_too_old_text)));

  DepthSync fresh;
  fresh.load_snapshot(rig.book, snapshot(R"({"lastUpdateId":200})"));
  // 199 to 205 spans the id 200, so pu 150 does not matter here; the event after it must carry pu
  // 205.
  ASSERT_TRUE(fresh.on_frame(rig.book, event(199, 205, 150)).has_value());
  EXPECT_TRUE(fresh.on_frame(rig.book, event(206, 210, 205)).has_value());
  EXPECT_TRUE(rig.book.synced);
}

TEST(DepthSync, ATickChangeSinceTheSnapshotAsksForANewOne) {
  Fixture rig;
  ASSERT_EQ(rig.sync.on_frame(rig.book, event(101, 105, 99)), FrameEffect::none);
  {
    // What a poll with a new tick size does.
    std::lock_guard lock(rig.book.mutex);
    // Tick, levels, flag and counter change under one lock, so a reader holding the mutex cannot
    // see old keys beside the new tick.
    rig.book.tick = 0.5;
    rig.book.bids.clear();
    rig.book.asks.clear();
    rig.book.synced = false;
    ++rig.book.tick_changes;
  }
  // Levels keyed with the new tick over an empty book would be a wrong book marked synced.
  EXPECT_EQ(rig.sync.on_frame(rig.book, event(106, 110, 105, R"([["9","2"]])")), FrameEffect::reload);
  EXPECT_TRUE(rig.book.bids.empty());
  EXPECT_FALSE(rig.book.synced);

  rig.sync.load_snapshot(rig.book, snapshot(R"({"lastUpdateId":108,"bids":[["9","1"]],"asks":[]})"));
  // The same frame is now a valid first event, as 106 to 110 spans the id 108. Its quantity 2
  // replaces the snapshot's 1 at key 18, which is 9 over 0.5.
  EXPECT_EQ(rig.sync.on_frame(rig.book, event(106, 110, 105, R"([["9","2"]])")), FrameEffect::none);
  EXPECT_EQ(rig.book.bids, (BookSide{{18, 2}}));
  EXPECT_TRUE(rig.book.synced);
}

TEST(DepthSync, UnreadableSnapshotIdsReadAsZero) {
  BookState book;
  book.tick = 1;
  DepthSync sync;
  // Both fields have the wrong form: the id counts as 0 and the bids as no levels, and loading
  // still succeeds.
  sync.load_snapshot(book, snapshot(R"({"lastUpdateId":"12x","bids":"none"})"));
  EXPECT_TRUE(book.bids.empty());
  // With lastUpdateId 0 only an event starting at 0 or 1 can be the first.
  EXPECT_EQ(sync.on_frame(book, event(2, 5, 0)), std::unexpected(std::string(snapshot_too_old_text)));
}

}  // namespace
}  // namespace kestrune::book
