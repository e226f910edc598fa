/*
 * Pins the JSON text of the book's output: capped bid and ask lists, live quantities summed into
 * buckets, and the heat snapshots later than a given time. The tests compare serialized strings,
 * so number formatting, key order and the null written for a non-finite number are part of what
 * they check. They pass in plain containers and need no runtime, clock or lock.
 */
#include "book/book_output.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::book {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(BucketJson, BidsFromTheTopAsksFromTheBottom) {
  struct Case {
    std::string_view name;
    BucketMap buckets;
    std::size_t count;
    std::string_view bids, asks;
  };
  // The cap is taken from each side's own end of the same map: with a count of 2, keys 100, 101
  // and 103 give 103 and 101 as bids but 100 and 101 as asks. A count past the size gives the
  // whole map.
  const Case cases[] = {
      {"capped", {{100, 2.0}, {101, 1.5}, {103, 4.0}}, 2, "[[103,4.0],[101,1.5]]", "[[100,2.0],[101,1.5]]"},
      {"all", {{100, 2.0}, {101, 1.5}, {103, 4.0}}, 5, "[[103,4.0],[101,1.5],[100,2.0]]",
       "[[100,2.0],[101,1.5],[103,4.0]]"},
      {"none_asked", {{100, 2.0}}, 0, "[]", "[]"},
      {"empty", {}, 3, "[]", "[]"},
      {"non_finite_is_null", {{-5, inf}, {7, std::nan("")}}, 2, "[[7,null],[-5,null]]", "[[-5,null],[7,null]]"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(types::write_json(bids_json(test.buckets, test.count)), test.bids);
    EXPECT_EQ(types::write_json(asks_json(test.buckets, test.count)), test.asks);
  }
}

TEST(LiveBuckets, SumsWholeSidesWithFlooredBuckets) {
  // Width 5: 1003 and 1001 share bucket 200, 999 is in 199, -1 in -1 and -6 in -2.
  const BookSide side{{-6, 0.5}, {-1, 0.25}, {999, 4}, {1001, 2}, {1003, 1}};
  // Truncating division would put -1 in bucket 0 and -6 in bucket -1; flooring keeps buckets
  // equally wide across zero.
  EXPECT_EQ(live_buckets(side, 5), (BucketMap{{-2, 0.5}, {-1, 0.25}, {199, 4}, {200, 3}}));
  EXPECT_EQ(types::write_json(bids_json(live_buckets(side, 5), 2)), "[[200,3.0],[199,4.0]]");
  EXPECT_EQ(live_buckets(side, 1), (BucketMap{side.begin(), side.end()}));
}

TEST(SnapshotsSince, StrictlyLaterOldestFirst) {
  const std::deque<HeatSnapshot> history{
      {{{1, 0.1F, 0}}, 1000, 10.5}, {{}, 2000, std::nan("")}, {{{-3, 0, std::numeric_limits<float>::infinity()}, {4, 2, 1}}, 3000, 11}};
  struct Case {
    std::string_view name;
    std::int64_t since;
    std::string_view want;
  };
  // The bound is exclusive, so a caller can pass the time of the newest snapshot it holds and not
  // get that one again.
  const Case cases[] = {
      {"after_second", 2000, R"([{"l":[[-3,0.0,null],[4,2.0,1.0]],"m":11.0,"t":3000}])"},
      {"newest_held", 3000, "[]"},
      // Sums are the single-precision values widened, not re-rounded to the nearest short decimal.
      {"all", 0,
       R"([{"l":[[1,0.10000000149011612,0.0]],"m":10.5,"t":1000},{"l":[],"m":null,"t":2000},)"
       R"({"l":[[-3,0.0,null],[4,2.0,1.0]],"m":11.0,"t":3000}])"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(types::write_json(snapshots_since(history, test.since)), test.want);
  }
}

}  // namespace
}  // namespace kestrune::book
