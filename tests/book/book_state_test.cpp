/*
 * Tests the functions that work on a BookState or a single BookSide, with no runtime, network or
 * lock involved. Levels are kept under integer keys, the price divided by the tick, and many tests
 * use a tick of 1 so that keys read as prices. A test typically puts levels in place with fill,
 * calls one function and reads the fields it changed.
 */
#include "book/book_state.hpp"

#include <limits>
#include <string_view>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::book {
namespace {

// The side is taken by value, so a case's starting levels stay untouched and the changed copy is
// returned.
BookSide applied(std::string_view levels, double tick, BookSide side = {}) {
  apply_levels(side, adapters::read_depth_levels(boost::json::parse(levels)), tick);
  return side;
}

TEST(ApplyLevels, KeysQuantitiesAndRemovals) {
  struct Case {
    std::string_view name;
    BookSide before;
    std::string_view levels;
    double tick;
    BookSide want;
  };
  const double max_key = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  // A quantity of zero or less removes its level, and pairs are applied in list order. In the case
  // of an element that is no pair, the 7 reads as price 0 with quantity 0, so it removes the level
  // at key 0, and the pair after it is still applied. A value that is no list at all leaves the
  // side as it was.
  const Case cases[] = {
      // 200.5 ticks is rounded away from zero, not to even.
      {"half_tick_rounds_away", {}, R"([["100.25","1.5"]])", 0.5, {{201, 1.5}}},
      {"negative_half_rounds_away", {}, R"([[-100.25,2]])", 0.5, {{-201, 2}}},
      {"numbers_and_texts", {}, R"([[10,"2"],["11",3.5]])", 1, {{10, 2}, {11, 3.5}}},
      {"quantities_replace_not_add", {{10, 5}}, R"([["10","2"]])", 1, {{10, 2}}},
      {"zero_removes", {{10, 5}, {11, 1}}, R"([["10","0"]])", 1, {{11, 1}}},
      {"negative_removes", {{10, 5}}, R"([["10","-1"]])", 1, {}},
      {"removing_absent_changes_nothing", {{10, 5}}, R"([["12","0"]])", 1, {{10, 5}}},
      {"later_pair_wins", {}, R"([["10","1"],["10","4"]])", 1, {{10, 4}}},
      // Cut-off or garbled pairs read as 0: a missing quantity removes the level.
      {"missing_quantity_removes", {{10, 5}}, R"([["10"]])", 1, {}},
      {"unreadable_quantity", {{10, 5}}, R"([["10","x"]])", 1, {}},
      // 0 times an exponent past any double reads as no number at all.
      {"quantity_that_is_no_number_removes", {{10, 5}}, R"([["10",0E22225]])", 1, {}},
      {"unreadable_price_is_key_zero", {}, R"([["x","1"]])", 1, {{0, 1}}},
      {"element_not_a_pair", {{0, 1}}, R"([7,["3","1"]])", 1, {{3, 1}}},
      {"not_a_list", {{10, 5}}, R"({"10":"1"})", 1, {{10, 5}}},
      {"null", {{10, 5}}, "null", 1, {{10, 5}}},
      {"huge_price_saturates", {}, R"([[1e300,1]])", 1, {{static_cast<std::int64_t>(max_key), 1}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(applied(test.levels, test.tick, test.before), test.want);
  }
}

// Replaces the sides and the tick only; the synced flag, heat settings and history keep their
// values.
void fill(BookState& book, BookSide bids, BookSide asks, double tick = 1) {
  book.tick = tick;
  book.bids = std::move(bids);
  book.asks = std::move(asks);
}

TEST(MidPrice, AddsTheBestKeysAsIntegers) {
  BookState book;
  EXPECT_EQ(mid_price(book), std::nullopt);
  fill(book, {{999, 1}, {998, 1}}, {{1001, 1}, {1005, 1}}, 0.5);
  // The highest bid key and the lowest ask key count: (999 + 1001) / 2 ticks of 0.5 make 500. With
  // either side empty there is no mid.
  EXPECT_EQ(mid_price(book), 500.0);
  book.asks.clear();
  EXPECT_EQ(mid_price(book), std::nullopt);
}

TEST(PruneFarLevels, KeepsFifteenPercentAroundTheMid) {
  BookState book;
  // The mid is 1000, so the limits are 850 and 1150. Both belong to the range: 849 and 1151 go,
  // the levels on the limits stay.
  fill(book, {{849, 1}, {850, 1}, {999, 1}}, {{1001, 1}, {1150, 1}, {1151, 1}});
  prune_far_levels(book);
  EXPECT_EQ(book.bids, (BookSide{{850, 1}, {999, 1}}));
  EXPECT_EQ(book.asks, (BookSide{{1001, 1}, {1150, 1}}));

  // Without a mid nothing is dropped.
  BookState one_sided;
  fill(one_sided, {{1, 1}, {1000, 1}}, {});
  prune_far_levels(one_sided);
  EXPECT_EQ(one_sided.bids.size(), 2);
}

TEST(RecordHeatSnapshot, BucketsTheWindowAroundTheMid) {
  BookState book;
  // Mid 1000: with range 1 % the window is keys 990 … 1010.
  fill(book, {{980, 7}, {989, 7}, {990, 1}, {996, 0.25}, {999, 4}}, {{1001, 2}, {1003, 0.1}, {1010, 3}, {1011, 9}});
  book.range_frac = 0.01;
  book.bucket_ticks = 5;
  record_heat_snapshot(book, 42);
  ASSERT_EQ(book.history.size(), 1);
  const auto& snapshot = book.history.back();
  EXPECT_EQ(snapshot.t, 42);
  EXPECT_EQ(snapshot.mid, 1000.0);
  // Sums are taken in single precision; a bucket one side misses has 0 there.
  const std::vector<HeatLevel> want{{198, 1, 0}, {199, 4.25F, 0}, {200, 0, 2.0F + 0.1F}, {202, 0, 3}};
  // The window cuts by key, not by bucket: 1011 would share bucket 202 with 1010, yet its 9 is not
  // in the sum. Keys 996 and 999 add up to 4.25 in bucket 199. Bucket 201 has no level on either
  // side and gets no entry.
  EXPECT_EQ(snapshot.levels, want);
}

TEST(RecordHeatSnapshot, NegativeKeysFloorAndNarrowWidthsCountAsOne) {
  BookState book;
  // A window wide enough to reach below zero: mid 4, keys -8 … 16.
  fill(book, {{-7, 1}, {-6, 2}, {3, 4}}, {{5, 3}});
  book.range_frac = 3;
  book.bucket_ticks = 5;
  record_heat_snapshot(book, 1);
  // -7 and -6 both floor to bucket -2, so their 1 and 2 become 3. Truncation would have put them
  // in -1.
  EXPECT_EQ(book.history.back().levels, (std::vector<HeatLevel>{{-2, 3, 0}, {0, 4, 0}, {1, 0, 3}}));

  // With a width of 0 counted as 1, each key is its own bucket.
  book.bucket_ticks = 0;
  record_heat_snapshot(book, 2);
  EXPECT_EQ(book.history.back().levels, (std::vector<HeatLevel>{{-7, 1, 0}, {-6, 2, 0}, {3, 4, 0}, {5, 0, 3}}));
}

TEST(RecordHeatSnapshot, NothingWithoutAMidAndTheOldestLeavesPastTheCap) {
  BookState book;
  fill(book, {{999, 1}}, {});
  book.range_frac = 0.01;
  record_heat_snapshot(book, 1);
  EXPECT_TRUE(book.history.empty());

  book.asks = {{1001, 1}};
  // Records one snapshot more than the cap, so exactly the one with time 1 has to leave and the
  // front becomes 2.
  for (std::int64_t t = 1; t <= static_cast<std::int64_t>(heat_history_cap) + 1; ++t) {
    record_heat_snapshot(book, t);
  }
  EXPECT_EQ(book.history.size(), heat_history_cap);
  EXPECT_EQ(book.history.front().t, 2);
  EXPECT_EQ(book.history.back().t, static_cast<std::int64_t>(heat_history_cap) + 1);
}

TEST(Housekeep, PrunesAndRecordsWhilePolled) {
  struct Case {
    std::string_view name;
    bool synced;
    std::int64_t bucket_ticks;
    std::int64_t poll_age_ms, heat_age_ms;
    bool want_alive;
    std::size_t want_snapshots;
    std::size_t want_bids;  // the far bid at 849 goes once pruned
  };
  // The two age limits differ at the edge: a poll 60000 ms old still keeps the book alive and
  // 60001 does not, while heat asked 60000 ms ago already records nothing. A book that is not
  // synced, or no longer polled, is not pruned either, so both bids remain.
  const Case cases[] = {
      {"synced_with_buckets", true, 5, 0, 0, true, 1, 1},
      {"heat_asked_just_within", true, 5, 0, 59999, true, 1, 1},
      {"heat_asked_a_minute_ago", true, 5, 0, 60000, true, 0, 1},
      {"no_buckets_asked", true, 0, 0, 0, true, 0, 1},
      {"not_synced_is_left_alone", false, 5, 0, 0, true, 0, 2},
      {"polled_a_minute_ago", true, 5, 60000, 0, true, 1, 1},
      {"no_longer_polled", true, 5, 60001, 0, false, 0, 2},
  };
  // Large enough that taking off the longest age, 60001, leaves a positive time.
  constexpr std::int64_t now = 1'000'000;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BookState book;
    fill(book, {{849, 1}, {999, 1}}, {{1001, 1}});
    book.synced = test.synced;
    book.bucket_ticks = test.bucket_ticks;
    book.range_frac = 0.01;
    book.last_poll_ms = now - test.poll_age_ms;
    book.last_heat_ms = now - test.heat_age_ms;
    EXPECT_EQ(housekeep(book, now), test.want_alive);
    EXPECT_EQ(book.history.size(), test.want_snapshots);
    EXPECT_EQ(book.bids.size(), test.want_bids);
  }
}

TEST(ClearBook, ReleasesLevelsHistoryAndFlags) {
  BookState book;
  fill(book, {{1, 1}}, {{2, 1}}, 0.1);
  book.history.push_back({});
  book.synced = book.running = true;
  book.bucket_ticks = 5;
  // Running is reset along with the data, which is what lets a later poll start a new task for the
  // same book.
  clear_book(book);
  EXPECT_TRUE(book.bids.empty() && book.asks.empty() && book.history.empty());
  EXPECT_FALSE(book.synced || book.running);
  // What the poll set survives the end of a task.
  EXPECT_EQ(book.tick, 0.1);
  EXPECT_EQ(book.bucket_ticks, 5);
}

TEST(BucketLevels, CopiesEntriesInOrder) {
  // The pair holds the bid sum first and the ask sum second, and a HeatLevel keeps that order.
  EXPECT_EQ(bucket_levels({{-5, {1.0F, 0.0F}}, {7, {0.0F, 2.5F}}}),
            (std::vector<HeatLevel>{{-5, 1.0F, 0.0F}, {7, 0.0F, 2.5F}}));
  EXPECT_TRUE(bucket_levels({}).empty());
}

}  // namespace
}  // namespace kestrune::book
