/*
 * No request is sent here: the tests work directly on the limiter's lanes, buckets and counters.
 * Coroutines first show which lane code sees inside and outside a scope, and then the acquires
 * show what that lane changes. The remaining tests note weights, pauses and requests, move the
 * virtual clock by hand and check the exact millisecond or count at which an answer changes.
 */
#include "limits/limiter.hpp"

#include "limits/virtual_time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune::limits {
namespace {

using testing::VirtualTime;
using types::VenueId;

using testing::minute_start_ms;

boost::asio::awaitable<std::string> lane_name() { co_return std::string((co_await Lane::current()).name()); }

// Sets only the inner user scope; the first and last parts come from whatever lane the caller runs
// it in. The last read shows that the inner scope ends with its work.
boost::asio::awaitable<std::string> scan_then_user() {
  std::string seen = co_await lane_name();
  seen += "/" + co_await Lane::scope(Lane::user, lane_name());
  seen += "/" + co_await lane_name();
  co_return seen;
}

boost::asio::awaitable<std::vector<std::string>> lanes_seen() {
  std::vector<std::string> seen;
  seen.push_back(co_await lane_name());
  seen.push_back(co_await Lane::scope(Lane::scan, scan_then_user()));
  seen.push_back(co_await lane_name());
  // current() answers live both in a live scope and outside every scope, so only scoped() can tell
  // the two apart.
  seen.emplace_back((co_await Lane::scoped()).has_value() ? "scoped" : "unscoped");
  co_return seen;
}

TEST(LaneScope, InnerScopeOverridesAndOutsideIsLive) {
  boost::asio::io_context context;
  VirtualTime time(minute_start_ms);
  EXPECT_EQ(testing::run_virtual(context, time, lanes_seen()),
            (std::vector<std::string>{"live", "scan/user/scan", "live", "unscoped"}));
}

class LimiterTest : public ::testing::Test {
protected:
  //! Acquires inside the lane's scope, or outside every scope; answers the wait.
  std::int64_t acquire_waits(std::optional<Lane> lane, VenueId venue, double weight) {
    const std::int64_t begin = time->now_ms();
    // This only builds the awaitable. It reads its lane once it runs, inside the scope chosen
    // below.
    auto acquire = limiter->acquire(limiter->bucket(venue), weight);
    if (lane) {
      testing::run_virtual(context, *time, Lane::scope(*lane, std::move(acquire)));
    } else {
      testing::run_virtual(context, *time, std::move(acquire));
    }
    // Virtual milliseconds: 0 means that the tokens were there at once.
    return time->now_ms() - begin;
  }

  // Must stay declared before limiter, whose initializer takes it. Both share this clock, so
  // moving it here moves the limiter's time too.
  std::shared_ptr<VirtualTime> time = std::make_shared<VirtualTime>(minute_start_ms);
  std::shared_ptr<Limiter> limiter = Limiter::create({.time = time}).value();
  boost::asio::io_context context;
};

TEST_F(LimiterTest, BucketsAreTheTable) {
  // The order must follow the numeric values of VenueId, because the loop casts the index to it.
  const std::vector<std::string> names{"binance", "bybit", "okx", "bitget", "gate", "mexc", "htx", "kucoin"};
  for (std::size_t venue = 0; venue < names.size(); ++venue) {
    EXPECT_EQ(limiter->bucket(static_cast<VenueId>(venue))->name(), names[venue]);
  }
  EXPECT_EQ(limiter->external()->name(), "external");
  EXPECT_EQ(limiter->tools()->name(), "tools");
  EXPECT_DOUBLE_EQ(limiter->bucket(VenueId::binance)->tokens(), 600);
}

// The acquire reads the lane of the scope it runs in: scan keeps Binance's 150-token reserve, live does not.
TEST_F(LimiterTest, AcquireUsesTheScopedLane) {
  // The steps share one bucket and depend on their order: 450 leaves 150, the next 5 leave 145,
  // and scan then has to wait for a refill. The assert is fatal because the later checks mean
  // nothing unless the bucket was drained first.
  ASSERT_EQ(acquire_waits(Lane::live, VenueId::binance, 450), 0);
  EXPECT_EQ(acquire_waits(std::nullopt, VenueId::binance, 5), 0);  // no scope: live
  EXPECT_GT(acquire_waits(Lane::scan, VenueId::binance, 5), 0);
  EXPECT_EQ(acquire_waits(Lane::foreground, VenueId::binance, 5), 0);
}

TEST_F(LimiterTest, BudgetOutAndRecentUsedWeight) {
  auto& binance = *limiter->bucket(VenueId::binance);
  EXPECT_FALSE(limiter->budget_out(VenueId::binance));
  EXPECT_EQ(limiter->recent_used_weight(VenueId::binance), 0);
  binance.note_used_weight(900);
  binance.pause(5000, /*banned=*/false);
  EXPECT_TRUE(limiter->budget_out(VenueId::binance));
  EXPECT_FALSE(limiter->budget_out(VenueId::bybit));
  // A pause of 5000 ms is already over at exactly 5000. The 900 noted above is still recent then,
  // so used weight alone does not make the budget count as out.
  time->set_now(minute_start_ms + 5000);
  EXPECT_FALSE(limiter->budget_out(VenueId::binance));
  time->set_now(minute_start_ms + 60000);
  // A reading counts up to and including an age of 60000 ms and is dropped one millisecond later.
  EXPECT_EQ(limiter->recent_used_weight(VenueId::binance), 900);
  time->set_now(minute_start_ms + 60001);
  EXPECT_EQ(limiter->recent_used_weight(VenueId::binance), 0);
}

TEST_F(LimiterTest, BinancePressureReasons) {
  struct PressureCase {
    const char* name;
    std::int64_t paused_ms;
    std::int64_t used_weight;
    int futures_data_requests;
    std::optional<std::string_view> want;
    // The answer when used weight is left out, which lets a reason hidden behind it come through.
    std::optional<std::string_view> want_ignoring_weight;
  };
  // Weight counts as pressure only above 1350, while futures data counts from 750 requests on.
  // When both apply, weight is named first, as in the last row.
  const PressureCase cases[] = {
      {"idle", 0, 0, 0, std::nullopt, std::nullopt},
      {"paused", 2000, 0, 0, "rate_limited", "rate_limited"},
      {"weight_1351", 0, 1351, 0, "weight", std::nullopt},
      {"weight_1350", 0, 1350, 0, std::nullopt, std::nullopt},
      {"futures_data_750", 0, 0, 750, "futures_data", "futures_data"},
      {"futures_data_749", 0, 0, 749, std::nullopt, std::nullopt},
      {"weight_before_futures_data", 0, 1800, 750, "weight", "futures_data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pauses, weights and counts would carry over to the next row, so each one gets a new clock
    // and limiter.
    time = std::make_shared<VirtualTime>(minute_start_ms);
    limiter = Limiter::create({.time = time}).value();
    if (c.paused_ms > 0) {
      limiter->bucket(VenueId::binance)->pause(c.paused_ms, /*banned=*/false);
    }
    if (c.used_weight > 0) {
      limiter->bucket(VenueId::binance)->note_used_weight(c.used_weight);
    }
    for (int request = 0; request < c.futures_data_requests; ++request) {
      limiter->note_futures_data_request();
    }
    EXPECT_EQ(limiter->binance_pressure(), c.want);
    EXPECT_EQ(limiter->binance_pressure_ignoring_weight(), c.want_ignoring_weight);
  }
}

TEST_F(LimiterTest, FuturesDataCountKeepsFiveMinutes) {
  limiter->note_futures_data_request();
  time->set_now(minute_start_ms + 1000);
  limiter->note_futures_data_request();
  // The requests were noted at 0 and 1000 ms. At 300001 the first is too old and the second,
  // 299001 ms old, remains.
  time->set_now(minute_start_ms + 300000);
  EXPECT_EQ(limiter->futures_data_count(), 2u);  // exactly 300000 ms old stays
  time->set_now(minute_start_ms + 300001);
  EXPECT_EQ(limiter->futures_data_count(), 1u);
}

}  // namespace
}  // namespace kestrune::limits
