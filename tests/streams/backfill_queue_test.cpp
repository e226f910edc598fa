#include "streams/backfill_queue.hpp"

#include <gtest/gtest.h>

namespace kestrune::streams {
namespace {

using types::VenueId;

BackfillJob job(std::string symbol, std::int64_t from_id, std::int64_t to_id, bool exclusive = false,
                VenueId venue = VenueId::binance, bool spot = false) {
  return BackfillJob{.symbol = std::move(symbol),
                     .from_id = from_id,
                     .from_ts = from_id * 10,
                     .to_id = to_id,
                     .to_ts = 0,
                     .spot = spot,
                     .exclusive = exclusive,
                     .venue = venue};
}

struct CoverCase {
  std::string_view name;
  BackfillJob covering, job;
  bool covers;
};

// Coverage needs the same start; a job reaching the present is covered only by another one.
TEST(BackfillQueue, CoverageRule) {
  const CoverCase cases[] = {
      {"same_job", job("A", 5, 9), job("A", 5, 9), true},
      {"reaches_further", job("A", 5, 12), job("A", 5, 9), true},
      {"stops_short", job("A", 5, 9), job("A", 5, 12), false},
      {"to_present_covers_all", job("A", 5, 0), job("A", 5, 12), true},
      {"bounded_never_covers_present", job("A", 5, 100), job("A", 5, 0), false},
      {"other_start_id", job("A", 5, 0), job("A", 6, 0), false},
      {"other_start_time", [] { auto other = job("A", 5, 0); other.from_ts += 1; return other; }(), job("A", 5, 0),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(covers(c.covering, c.job), c.covers);
  }
}

TEST(BackfillQueue, OneJobPerKeyRunsAndWaitersStartWhenItEnds) {
  BackfillQueue queue;
  EXPECT_EQ(queue.submit(job("A", 5, 9)), job("A", 5, 9));
  // Same start, further end: not covered, so it waits and starts after the first.
  EXPECT_EQ(queue.submit(job("A", 5, 12)), std::nullopt);
  // Reaches the present while a bounded job of its start runs: waits too.
  EXPECT_EQ(queue.submit(job("A", 5, 0)), std::nullopt);
  // Another key runs at once.
  EXPECT_EQ(queue.submit(job("B", 5, 9)), job("B", 5, 9));
  EXPECT_EQ(queue.waiting(), 2U);

  EXPECT_EQ(queue.finish(false, VenueId::binance, "A"), std::vector{job("A", 5, 12)});
  EXPECT_EQ(queue.finish(false, VenueId::binance, "A"), std::vector{job("A", 5, 0)});
  EXPECT_EQ(queue.waiting(), 0U);
}

TEST(BackfillQueue, CoveredJobsAreDropped) {
  BackfillQueue queue;
  ASSERT_TRUE(queue.submit(job("A", 5, 0)));
  // Covered by the running job.
  EXPECT_EQ(queue.submit(job("A", 5, 0)), std::nullopt);
  EXPECT_EQ(queue.submit(job("A", 5, 7)), std::nullopt);
  EXPECT_EQ(queue.waiting(), 0U);
  // Not covered by the running job (other start), but by a waiting one.
  EXPECT_EQ(queue.submit(job("A", 6, 0)), std::nullopt);
  EXPECT_EQ(queue.submit(job("A", 6, 9)), std::nullopt);
  EXPECT_EQ(queue.waiting(), 1U);
}

TEST(BackfillQueue, FinishDropsWaitersTheFinishedJobCovered) {
  BackfillQueue queue;
  ASSERT_TRUE(queue.submit(job("A", 5, 9)));
  ASSERT_FALSE(queue.submit(job("A", 5, 8)));  // covered by the running one: dropped at once
  ASSERT_FALSE(queue.submit(job("A", 6, 9)));  // other start: waits
  EXPECT_EQ(queue.waiting(), 1U);
  EXPECT_EQ(queue.finish(false, VenueId::binance, "A"), std::vector{job("A", 6, 9)});
}

TEST(BackfillQueue, OneExclusiveJobPerVenue) {
  BackfillQueue queue;
  EXPECT_TRUE(queue.submit(job("A", 1, 0, /*exclusive=*/true)));
  EXPECT_FALSE(queue.submit(job("B", 1, 0, /*exclusive=*/true)));
  // A plain job on that venue, and an exclusive one on another venue, start at once.
  EXPECT_TRUE(queue.submit(job("C", 1, 0)));
  EXPECT_TRUE(queue.submit(job("B", 1, 0, /*exclusive=*/true, VenueId::bybit)));
  EXPECT_EQ(queue.finish(false, VenueId::binance, "A"), std::vector{job("B", 1, 0, true)});
}

TEST(BackfillQueue, FinishingAKeyNotRunningStillStartsWhatCan) {
  BackfillQueue queue;
  ASSERT_TRUE(queue.submit(job("A", 1, 0, /*exclusive=*/true)));
  ASSERT_FALSE(queue.submit(job("B", 1, 0, /*exclusive=*/true)));
  EXPECT_TRUE(queue.finish(false, VenueId::binance, "Z").empty());
  EXPECT_EQ(queue.running(), 1U);
  // Markets are keys of their own.
  EXPECT_TRUE(queue.submit(job("A", 1, 0, false, VenueId::binance, /*spot=*/true)));
}

}  // namespace
}  // namespace kestrune::streams
