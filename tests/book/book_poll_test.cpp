/*
 * Drives book_poll through a BookRig and checks both the JSON reply and what the call leaves in
 * the shared BookState. Tests that prepare levels or history first call held_book, which marks the
 * book as running so that a poll spawns no depth task, and then write the fields under the book's
 * mutex. Polls within a test build on each other: an earlier one sets the bucket width and range
 * that a later one is compared with.
 */
#include "book/book_poll.hpp"

#include <string>

#include <gtest/gtest.h>

#include "book/book_rig.hpp"
#include "types/json_write.hpp"

namespace kestrune::book {
namespace {

using namespace testing;

// The defaults ask for neither heat nor live depth: a bucket width of 0 leaves the book's heat
// settings alone, and 0 live levels leaves the "live" key out of the reply.
BookPollArgs args(std::int64_t bucket_ticks = 0, double range_pct = 0.01, std::int64_t since = 0,
                  std::uint64_t live_levels = 0, std::optional<std::int64_t> live_bucket = std::nullopt) {
  return {.symbol = "BTCUSDT", .bucket_ticks = bucket_ticks, .range_pct = range_pct, .since = since,
          .live_levels = live_levels, .live_bucket = live_bucket};
}

std::string poll(BookRig& rig, const BookPollArgs& with) {
  auto reply = book_poll(rig.hub(), with);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // reply that has a value.
  EXPECT_TRUE(reply.has_value()) << reply.error();
  return reply ? types::write_json(*reply) : std::string();
}

// A book that counts as having its task already, so no depth task touches what the test sets up.
std::shared_ptr<BookState> held_book(BookRig& rig, double tick = 1) {
  // The hub and the book get the same tick. If they differed, the next poll would take it for a
  // tick change and drop the levels and history the test has set up.
  rig.hub()->set_tick("BTCUSDT", tick);
  auto book = rig.hub()->books().find_or_create("BTCUSDT");
  std::lock_guard lock(book->mutex);
  book->running = true;
  book->tick = tick;
  return book;
}

TEST(BookPoll, NoTickSizeTouchesNoBook) {
  BookRig rig;
  rig.hub()->set_tick("ZEROUSDT", 0);
  rig.hub()->set_tick("NEGUSDT", -0.1);
  // A symbol without metadata, a tick of zero and a negative tick all end in the same error.
  for (const std::string symbol : {"XUSDT", "ZEROUSDT", "NEGUSDT"}) {
    SCOPED_TRACE(symbol);
    auto with = args();
    with.symbol = symbol;
    EXPECT_EQ(book_poll(rig.hub(), with), std::unexpected(symbol + ": no tick size"));
  }
  // The error comes before a book is created, so polling unknown symbols does not make the
  // registry grow.
  EXPECT_EQ(rig.hub()->books().size(), 0);
  EXPECT_EQ(rig.hub()->spawned(), 0);
}

TEST(BookPoll, FirstPollStartsOneTaskAndAnswersAnEmptyBook) {
  BookRig rig;
  rig.hub()->set_tick("BTCUSDT", 0.1);
  EXPECT_EQ(poll(rig, args()), R"({"bucket":0,"live_bucket":1,"mid":null,"snaps":[],"synced":false,"tick":0.1})");
  // The second poll finds the book already running, so the count of spawn calls stays at 1.
  poll(rig, args());
  EXPECT_EQ(rig.hub()->spawned(), 1);
  auto book = rig.hub()->books().find("BTCUSDT");
  ASSERT_TRUE(book);
  EXPECT_TRUE(rig.read(*book, [](BookState& state) { return state.running; }));
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.last_poll_ms; }), rig.now_ms());
}

TEST(BookPoll, ABookWhoseTaskEndedGetsANewOne) {
  BookRig rig;
  auto book = held_book(rig);
  poll(rig, args());
  EXPECT_EQ(rig.hub()->spawned(), 0);
  {
    std::lock_guard lock(book->mutex);
    // Resets the running flag, and that flag is what the next poll goes by when it decides to
    // spawn.
    clear_book(*book);
  }
  poll(rig, args());
  EXPECT_EQ(rig.hub()->spawned(), 1);
}

TEST(BookPoll, SnapshotsSinceTheCallersLast) {
  BookRig rig;
  auto book = held_book(rig);
  // Sets the width to 5 before the history is written. Were the width first set by a later poll,
  // that change would empty the history.
  poll(rig, args(5));
  {
    std::lock_guard lock(book->mutex);
    book->history = {{{}, 1000, 10}, {{}, 2000, 10}, {{{3, 1, 0}}, 3000, 10}};
  }
  // 3000 is the time of the newest snapshot, so nothing later is left to send.
  EXPECT_EQ(poll(rig, args(5, 0.01, 3000)),
            R"({"bucket":5,"live_bucket":5,"mid":null,"snaps":[],"synced":false,"tick":1.0})");
  const auto all = boost::json::parse(poll(rig, args(5, 0.01, 0)));
  EXPECT_EQ(all.at("snaps").as_array().size(), 3);
  EXPECT_EQ(types::write_json(boost::json::parse(poll(rig, args(5, 0.01, 2000))).at("snaps")),
            R"([{"l":[[3,1.0,0.0]],"m":10.0,"t":3000}])");
}

TEST(BookPoll, HeatSettingsAndWhenTheyEmptyTheHistory) {
  struct Step {
    std::int64_t bucket_ticks;
    double range_pct;
    std::int64_t want_bucket;
    double want_range;
    bool history_kept;
  };
  struct Case {
    std::string_view name;
    std::vector<Step> steps;  // each poll after a first one with bucket 5 and range 0.01
  };
  // The range is clamped to 0.002 … 0.1 before it is compared with the one held. Asking for 0.5
  // after 0.01 stores 0.1 and empties the history; asking for 0.2 next also clamps to 0.1, which
  // is no change, so the history stays.
  const Case cases[] = {
      {"same_settings", {{5, 0.01, 5, 0.01, true}}},
      {"range_within_tolerance", {{5, 0.0100000001, 5, 0.01, true}}},
      {"range_changed", {{5, 0.011, 5, 0.011, false}}},
      {"bucket_changed", {{10, 0.01, 10, 0.01, false}}},
      {"range_clamped_high", {{5, 0.5, 5, 0.1, false}, {5, 0.2, 5, 0.1, true}}},
      {"range_clamped_low", {{5, 0.0001, 5, 0.002, false}}},
      // A poll without buckets leaves every heat setting alone.
      {"no_buckets", {{0, 0.05, 5, 0.01, true}, {-2, 0.05, 5, 0.01, true}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BookRig rig;
    auto book = held_book(rig);
    poll(rig, args(5, 0.01));
    // Taken before the clock moves by a second, so a refreshed heat time can be told from one left
    // alone.
    const auto heat_ms = rig.now_ms();
    rig.advance(1s);
    for (const auto& step : test.steps) {
      {
        std::lock_guard lock(book->mutex);
        // Filled again for each step, as the step before may have emptied it.
        book->history = {{{}, 1, 0}};
      }
      const auto reply = boost::json::parse(poll(rig, args(step.bucket_ticks, step.range_pct)));
      rig.read(*book, [&](BookState& state) {
        EXPECT_EQ(state.bucket_ticks, step.want_bucket);
        // A range within the tolerance is not stored either: 0.0100000001 would fail this
        // comparison with 0.01.
        EXPECT_DOUBLE_EQ(state.range_frac, step.want_range);
        EXPECT_EQ(state.history.size(), step.history_kept ? 1 : 0);
        EXPECT_EQ(state.last_heat_ms, step.bucket_ticks >= 1 ? rig.now_ms() : heat_ms);
        return 0;
      });
      // The reply carries the width the book holds, not the one asked for: asking for 0 after 5
      // answers 5.
      EXPECT_EQ(reply.at("bucket"), step.want_bucket);
    }
  }
}

TEST(BookPoll, ANewTickDropsTheLevelsAndAsksForANewSnapshot) {
  BookRig rig;
  auto book = held_book(rig, 0.5);
  {
    std::lock_guard lock(book->mutex);
    book->bids = {{1999, 1}};
    book->asks = {{2001, 1}};
    book->history = {{{}, 1, 0}};
    book->synced = true;
  }
  // The hub and the book agree on 0.5 here, so this poll must not count a tick change.
  poll(rig, args(0, 0.01, 0, 10));
  EXPECT_EQ(rig.read(*book, [](BookState& state) { return state.tick_changes; }), 0);
  // Keys are prices divided by the tick, so the old ones lose their meaning: 1999 stands for 999.5
  // at a tick of 0.5 but would read as 199.9 at 0.1.
  rig.hub()->set_tick("BTCUSDT", 0.1);
  EXPECT_EQ(poll(rig, args(0, 0.01, 0, 10)),
            R"({"bucket":0,"live_bucket":1,"mid":null,"snaps":[],"synced":false,"tick":0.1})");
  rig.read(*book, [](BookState& state) {
    EXPECT_TRUE(state.bids.empty() && state.asks.empty() && state.history.empty());
    EXPECT_EQ(state.tick_changes, 1);
    return 0;
  });
}

TEST(BookPoll, LiveDepthInBuckets) {
  struct Case {
    std::string_view name;
    bool synced;
    std::uint64_t live_levels;
    std::optional<std::int64_t> live_bucket;
    std::string_view want_live_bucket;
    std::string_view want_live;  // empty: no "live" key
  };
  // With width 5, bids 1001 and 1003 add up to 3 in bucket 200, while asks 1005 and 1010 fall in
  // 201 and 202. The level cap counts buckets, not price levels, so a cap of 1 still gives the
  // full 3.0 for bucket 200.
  const Case cases[] = {
      {"width_five", true, 10, 5, "5", R"({"asks":[[201,1.5],[202,2.0]],"bids":[[200,3.0],[199,4.0],[-1,0.5]]})"},
      {"capped", true, 1, 5, "5", R"({"asks":[[201,1.5]],"bids":[[200,3.0]]})"},
      {"heat_width_when_absent", true, 10, std::nullopt, "2",
       R"({"asks":[[502,1.5],[505,2.0]],"bids":[[501,1.0],[500,2.0],[499,4.0],[-1,0.5]]})"},
      // A width of 0 or less would divide by zero; it counts as one tick.
      {"width_zero", true, 1, 0, "1", R"({"asks":[[1005,1.5]],"bids":[[1003,1.0]]})"},
      {"width_negative", true, 1, -3, "1", R"({"asks":[[1005,1.5]],"bids":[[1003,1.0]]})"},
      {"no_levels_asked", true, 0, 5, "5", ""},
      {"not_synced", false, 10, 5, "5", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BookRig rig;
    auto book = held_book(rig);
    // Sets the heat width to 2, which the case without a live width falls back on. The poll under
    // test asks for 0 buckets and so leaves it in place.
    poll(rig, args(2));
    {
      std::lock_guard lock(book->mutex);
      book->bids = {{-1, 0.5}, {999, 4}, {1001, 2}, {1003, 1}};
      book->asks = {{1005, 1.5}, {1010, 2}};
      book->synced = test.synced;
    }
    const auto reply = boost::json::parse(poll(rig, args(0, 0, 0, test.live_levels, test.live_bucket)));
    EXPECT_EQ(types::write_json(reply.at("live_bucket")), test.want_live_bucket);
    // (1003 + 1005) / 2. The mid is reported whether or not the book is synced; only the live
    // levels depend on that.
    EXPECT_EQ(types::write_json(reply.at("mid")), "1004.0");
    const auto* live = reply.as_object().if_contains("live");
    if (test.want_live.empty()) {
      EXPECT_EQ(live, nullptr);
    } else {
      ASSERT_NE(live, nullptr);
      EXPECT_EQ(types::write_json(*live), test.want_live);
    }
  }
}

}  // namespace
}  // namespace kestrune::book
