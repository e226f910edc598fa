/*
 * Checks the request limiter of one venue, which makes an acquire wait for a pause, for the weight
 * window of the minute and for tokens. Time is virtual: the tests run acquires on an io_context
 * and move the clock by hand, so waits are compared to the millisecond. A table covers single
 * requests by lane; later tests queue several acquires on one bucket and cancel or destroy some of
 * them. The last ones cover the backoff after 429 and 418 answers and the readings a bucket gives
 * without an acquire.
 */
#include "limits/bucket.hpp"

#include "limits/bucket_table.hpp"
#include "limits/virtual_time.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::limits {
namespace {

using kestrune::testing::LogCapture;
using testing::VirtualTime;

// A whole minute, so offsets inside the minute are plain.
using testing::minute_start_ms;
// Fits only info lines; the pause test spells out its warning and error lines in full.
constexpr const char* log_prefix = "info kbw_lib::reliability::limiter ";

// Taken by position, so the order of the spec table matters here; the venue names in the expected
// log lines would show a change.
const BucketSpec& binance = venue_bucket_specs[0];
const BucketSpec& bybit = venue_bucket_specs[1];

// Keeps the bucket alive for as long as the acquire runs, as the limiter's callers do.
boost::asio::awaitable<void> acquire_holding(std::shared_ptr<Bucket> bucket, Lane lane, double weight) {
  co_await bucket->acquire(lane, weight);
}

// Buckets get the clock that the time member holds when make is called, so a test that replaces
// the clock must do so before making its bucket. Acquires started by the helpers share one
// io_context, and running one request also lets the others move on.
class BucketTest : public ::testing::Test {
protected:
  std::shared_ptr<Bucket> make(const BucketSpec& spec) { return std::make_shared<Bucket>(spec, time); }

  //! Starts an acquire; `done` is set to the virtual time it completed at.
  void start(std::shared_ptr<Bucket> bucket, Lane lane, double weight, std::optional<std::int64_t>& done,
             boost::asio::cancellation_slot cancel = {}) {
    // The handler keeps a reference to done, so done must live for as long as the context may
    // still run it.
    boost::asio::co_spawn(context, acquire_holding(std::move(bucket), lane, weight),
                          boost::asio::bind_cancellation_slot(cancel, [&done, this](std::exception_ptr error) {
                            // A cancelled acquire ends with an error and leaves done empty, which
                            // tests read as "not granted".
                            if (!error) {
                              done = time->now_ms();
                            }
                          }));
  }

  //! Runs what is ready without moving virtual time.
  void poll() {
    // A context that has run out of work counts as stopped, and poll would then return without
    // running anything.
    context.restart();
    context.poll();
  }

  //! Runs one acquire to its end and answers how long it waited.
  std::int64_t waited(Bucket& bucket, Lane lane, double weight) {
    const std::int64_t begin = time->now_ms();
    testing::run_virtual(context, *time, bucket.acquire(lane, weight));
    return time->now_ms() - begin;
  }

  std::shared_ptr<VirtualTime> time = std::make_shared<VirtualTime>(minute_start_ms);
  boost::asio::io_context context;
  LogCapture log;
};

// One request against a bucket prepared in a fixed order: take tokens, report used weight, pause,
// then move the clock to the offset.
struct AcquireCase {
  const char* name;
  const BucketSpec& spec;
  double drained;            // live weight taken first
  std::int64_t used_weight;  // venue-reported weight of the minute
  std::int64_t pause_ms;     // retry-after of a 429 before the request
  std::int64_t offset_ms;    // position in the minute when the request starts
  Lane lane;
  double weight;
  std::int64_t want_wait_ms;
  std::int64_t want_budget_out_ms;  // relative to the request's start; 0 = never set
  std::string want_log;
};

const AcquireCase acquire_cases[] = {
    // 600 × 0.25 = 150 tokens stay for everyone else: scan needs 155 for weight 5, live needs 5.
    {"scan_keeps_its_reserve", binance, 450, 0, 0, 0, Lane::scan, 5, 168, 0, ""},
    {"live_uses_the_reserve", binance, 450, 0, 0, 0, Lane::live, 5, 0, 0, ""},
    {"user_stops_at_1620", binance, 0, 1620, 0, 0, Lane::user, 1, 60050, 0,
     "limiter wait: binance user request (1 weight) waited 60050 ms (weight window)"},
    {"user_passes_up_to_1620", binance, 0, 1619, 0, 0, Lane::user, 1, 0, 0, ""},
    {"scan_stops_at_1350", binance, 0, 1350, 0, 0, Lane::scan, 1, 60050, 0,
     "limiter wait: binance scan request (1 weight) waited 60050 ms (weight window)"},
    {"scan_passes_up_to_1350", binance, 0, 1349, 0, 0, Lane::scan, 1, 0, 0, ""},
    {"foreground_uses_1800", binance, 0, 1799, 0, 0, Lane::foreground, 1, 0, 0, ""},
    // Without a weight reserve a full window marks the venue out of budget until 1 s after the wait.
    {"foreground_stops_at_1800", binance, 0, 1800, 0, 0, Lane::foreground, 1, 60050, 61050,
     "limiter wait: binance foreground request (1 weight) waited 60050 ms (weight window)"},
    {"full_window_10_ms_before_the_minute", binance, 0, 1800, 0, 59990, Lane::live, 1, 60, 1060, ""},
    {"over_cap_weight_on_empty_window", binance, 0, 0, 0, 0, Lane::live, 2000, 0, 0, ""},
    {"over_cap_weight_waits_for_empty_window", binance, 0, 1, 0, 0, Lane::live, 2000, 60050, 61050,
     "limiter wait: binance live request (2000 weight) waited 60050 ms (weight window)"},
    {"half_a_token_missing", bybit, 15.5, 0, 0, 0, Lane::live, 1, 64, 0, ""},
    // Over capacity: waits for a full bucket and empties it; over 750 ms without reserve is out of budget.
    {"over_capacity_weight", bybit, 8, 0, 0, 0, Lane::live, 100, 1001, 3001,
     "limiter wait: bybit live request (100 weight) waited 1001 ms (token bucket)"},
    {"backfill_keeps_its_reserve", bybit, 13.5, 0, 0, 0, Lane::backfill, 1, 214, 0, ""},
    {"no_reserve_without_lanes", external_bucket_spec, 4, 0, 0, 0, Lane::scan, 1, 0, 0, ""},
    {"zero_weight_ignores_tokens", bybit, 16, 0, 0, 0, Lane::live, 0, 0, 0, ""},
    {"zero_weight_waits_out_a_pause", bybit, 0, 0, 3000, 0, Lane::live, 0, 3000, 3000, ""},
    {"pause_then_tokens", bybit, 0, 0, 3000, 0, Lane::user, 2.5, 3000, 3000,
     "limiter wait: bybit user request (2.5 weight) waited 3000 ms (venue paused (429/418))"},
};

TEST_F(BucketTest, AcquireWaitsForPauseWindowAndTokens) {
  for (const auto& c : acquire_cases) {
    SCOPED_TRACE(c.name);
    // A fresh clock for each case, since the previous one may have ended a minute later; it must
    // be in place before make reads it.
    time = std::make_shared<VirtualTime>(minute_start_ms);
    const auto bucket = make(c.spec);
    // Drained through the live lane, which may use the reserve, so that the setup itself does not
    // wait.
    if (c.drained > 0) {
      ASSERT_EQ(waited(*bucket, Lane::live, c.drained), 0);
    }
    if (c.used_weight > 0) {
      bucket->note_used_weight(c.used_weight);
    }
    if (c.pause_ms > 0) {
      bucket->pause(c.pause_ms, /*banned=*/false);
    }
    time->set_now(minute_start_ms + c.offset_ms);
    const std::int64_t begin = time->now_ms();
    // Counted after the setup, because pause writes a log line of its own.
    const auto lines_before = log.lines().size();

    EXPECT_EQ(waited(*bucket, c.lane, c.weight), c.want_wait_ms);
    // Zero means the mark was never set, so it is not shifted by the start time.
    EXPECT_EQ(bucket->budget_out_until_ms(), c.want_budget_out_ms == 0 ? 0 : begin + c.want_budget_out_ms);
    const auto lines = log.lines();
    if (c.want_log.empty()) {
      EXPECT_EQ(lines.size(), lines_before);
    } else {
      ASSERT_EQ(lines.size(), lines_before + 1);
      EXPECT_EQ(lines.back(), log_prefix + c.want_log);
    }
  }
}

TEST_F(BucketTest, FractionalWeightTakesExactTokensAndCountsWholeWeight) {
  // The same request counts differently in the two limits: 600 - 2.5 leaves 597.5 tokens, while
  // the window counts 2.
  const auto bucket = make(binance);
  EXPECT_EQ(waited(*bucket, Lane::live, 2.5), 0);
  EXPECT_DOUBLE_EQ(bucket->tokens(), 597.5);
  EXPECT_EQ(bucket->window_used(), 2);
}

TEST_F(BucketTest, ZeroWeightCountsNothing) {
  const auto bucket = make(binance);
  EXPECT_EQ(waited(*bucket, Lane::scan, 0), 0);
  // A negative weight acts like zero: it passes at once and does not lower the window.
  EXPECT_EQ(waited(*bucket, Lane::scan, -3), 0);
  EXPECT_DOUBLE_EQ(bucket->tokens(), 600);
  EXPECT_EQ(bucket->window_used(), 0);
}

// Tokens short: the window weight is given back, so a waiting request holds none of the minute's budget.
TEST_F(BucketTest, WaitingForTokensHoldsNoWindowWeight) {
  const auto bucket = make(binance);
  ASSERT_EQ(waited(*bucket, Lane::live, 600), 0);
  std::optional<std::int64_t> done;
  // The bucket is empty and 30 tokens take about a second, so the grant falls in the same minute
  // and the window goes from 600 to 630 without a reset.
  start(bucket, Lane::live, 30, done);
  poll();
  ASSERT_FALSE(done);
  EXPECT_EQ(bucket->window_used(), 600);
  ASSERT_TRUE(testing::run_until(context, *time, [&] { return done.has_value(); }));
  EXPECT_EQ(bucket->window_used(), 630);
}

TEST_F(BucketTest, WaitersOfALaneAreGrantedInArrivalOrder) {
  const auto bucket = make(bybit);
  ASSERT_EQ(waited(*bucket, Lane::live, 16), 0);
  std::array<std::optional<std::int64_t>, 40> done;
  for (std::size_t index = 0; index < done.size(); ++index) {
    // Weights cycle through 1, 1.5 and 2, so a light request often stands behind a heavier one and
    // would overtake it if grants went by available tokens. Each needs at least one new token, 125
    // ms, so the finishing times differ strictly.
    start(bucket, Lane::live, 1 + static_cast<double>(index % 3) * 0.5, done[index]);
  }
  ASSERT_TRUE(testing::run_until(context, *time, [&] { return done.back().has_value(); }));
  for (std::size_t index = 1; index < done.size(); ++index) {
    ASSERT_TRUE(done[index - 1]);
    EXPECT_LT(*done[index - 1], *done[index]) << index;
  }
}

// Each lane has its own line: a scan request waiting for its reserve holds up no live request.
TEST_F(BucketTest, LineOfOneLaneDoesNotHoldUpAnother) {
  const auto bucket = make(binance);
  // Leaves 150 tokens, exactly the scan reserve: scan needs 155 for weight 5, while live may go
  // below it.
  ASSERT_EQ(waited(*bucket, Lane::live, 450), 0);
  std::optional<std::int64_t> scan_done;
  start(bucket, Lane::scan, 5, scan_done);
  poll();
  ASSERT_FALSE(scan_done);
  EXPECT_EQ(waited(*bucket, Lane::live, 5), 0);
  ASSERT_TRUE(testing::run_until(context, *time, [&] { return scan_done.has_value(); }));
}

// Four requests of 4 tokens queue on an empty bucket, and the first and third are cancelled. The
// second must take over the head's place and the fourth must still be reached.
TEST_F(BucketTest, DroppedWaitersHandTheLineOn) {
  const auto bucket = make(bybit);
  ASSERT_EQ(waited(*bucket, Lane::live, 16), 0);
  std::array<boost::asio::cancellation_signal, 4> cancels;
  std::array<std::optional<std::int64_t>, 4> done;
  for (std::size_t index = 0; index < done.size(); ++index) {
    start(bucket, Lane::live, 4, done[index], cancels[index].slot());
  }
  // Lets the acquires get into line first, so the cancels hit requests that are already waiting.
  poll();
  cancels[0].emit(boost::asio::cancellation_type::terminal);  // the head, on its timer
  cancels[2].emit(boost::asio::cancellation_type::terminal);  // a parked follower
  ASSERT_TRUE(testing::run_until(context, *time, [&] { return done[1] && done[3]; }));
  EXPECT_FALSE(done[0]);
  EXPECT_FALSE(done[2]);
  // Nobody is left in the line: a newcomer waits for tokens only, not for a head that is gone.
  EXPECT_LE(waited(*bucket, Lane::live, 1), 126);
}

TEST_F(BucketTest, ClockSteppingBackAddsNoTokens) {
  const auto bucket = make(bybit);
  ASSERT_EQ(waited(*bucket, Lane::live, 16), 0);
  time->step_wall_clock(-5000);
  // Refill restarts from the stepped clock: one token at 8 per second.
  EXPECT_EQ(waited(*bucket, Lane::live, 1), 126);
}

// The user request needs all 600 tokens, 20000 ms of refill at 30 per second plus 1 ms, so it is
// still waiting when the backfill's 20 second limit ends. Backfill then goes first and takes a
// token, and the user request finishes later.
TEST_F(BucketTest, BackfillYieldsToWaitingUserAtMost20Seconds) {
  const auto bucket = make(binance);
  ASSERT_EQ(waited(*bucket, Lane::live, 600), 0);
  std::optional<std::int64_t> user_done;
  std::optional<std::int64_t> backfill_done;
  start(bucket, Lane::user, 600, user_done);  // a full bucket: 20001 ms of refill
  start(bucket, Lane::backfill, 1, backfill_done);
  ASSERT_TRUE(testing::run_until(context, *time, [&] { return backfill_done.has_value(); }));
  EXPECT_EQ(*backfill_done, minute_start_ms + 20000);
  EXPECT_FALSE(user_done);
  EXPECT_EQ(bucket->user_waiting(), 1u);
  ASSERT_TRUE(testing::run_until(context, *time, [&] { return user_done.has_value(); }));
  EXPECT_EQ(bucket->user_waiting(), 0u);
}

// With 1700 used, the user request is above its 1620 limit and waits for the next minute. Backfill
// asks for weight 0, which needs neither tokens nor window, so only the yield holds it back.
TEST_F(BucketTest, DroppedUserAcquireEndsTheYieldOnce) {
  const auto bucket = make(binance);
  bucket->note_used_weight(1700);
  boost::asio::cancellation_signal cancel;
  bool user_aborted = false;
  boost::asio::co_spawn(context, acquire_holding(bucket, Lane::user, 1),
                        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) {
                          user_aborted = error != nullptr;
                        }));
  std::optional<std::int64_t> backfill_done;
  start(bucket, Lane::backfill, 0, backfill_done);
  // Five seconds is well inside the 20 second limit, so the backfill's release must come from the
  // cancel.
  ASSERT_TRUE(testing::run_until(context, *time, [&] { return time->now_ms() >= minute_start_ms + 5000; }));
  EXPECT_EQ(bucket->user_waiting(), 1u);

  cancel.emit(boost::asio::cancellation_type::terminal);
  ASSERT_TRUE(testing::run_until(context, *time, [&] { return backfill_done.has_value(); }));
  EXPECT_TRUE(user_aborted);
  EXPECT_EQ(bucket->user_waiting(), 0u);
  EXPECT_LE(*backfill_done, minute_start_ms + 5100);
}

// Destroying an io_context destroys its suspended coroutines without resuming them. The count can
// therefore only drop through destructors, and no completion handler is involved.
TEST_F(BucketTest, DestroyedUserAcquireTakesItselfOff) {
  const auto bucket = make(binance);
  bucket->note_used_weight(1700);
  {
    boost::asio::io_context short_lived;
    boost::asio::co_spawn(short_lived, acquire_holding(bucket, Lane::user, 1), boost::asio::detached);
    boost::asio::co_spawn(short_lived, acquire_holding(bucket, Lane::user, 1), boost::asio::detached);
    short_lived.poll();
    // Both requests are suspended on the window here; the bucket is owned outside the block, so
    // its count can be read after they are gone.
    EXPECT_EQ(bucket->user_waiting(), 2u);
  }
  EXPECT_EQ(bucket->user_waiting(), 0u);
}

TEST_F(BucketTest, BucketsWithoutLanesDoNotYield) {
  const auto bucket = make(external_bucket_spec);
  ASSERT_EQ(waited(*bucket, Lane::live, 5), 0);
  std::optional<std::int64_t> user_done;
  start(bucket, Lane::user, 1, user_done);
  poll();
  ASSERT_EQ(bucket->user_waiting(), 1u);
  // Weight 0 needs no tokens, so a wait here could only come from yielding to the user request.
  EXPECT_EQ(waited(*bucket, Lane::backfill, 0), 0);
}

// The backoff starts at 2000 ms for a 429 or 120000 for a 418, and doubles from an earlier value
// up to 300000. A given retry-after sets the length of the pause instead, at least 1000 ms, while
// the backoff still moves on as usual.
TEST_F(BucketTest, PauseBacksOffAndLogs) {
  struct Step {
    // Empty when no retry-after was given, which differs from 0: empty pauses for the backoff, 0
    // for the 1000 ms minimum.
    std::optional<std::int64_t> retry_after_ms;
    bool banned;
    std::int64_t want_backoff_ms;
    std::int64_t want_pause_ms;
  };
  struct PauseCase {
    const char* name;
    std::vector<Step> steps;
    std::string want_last_log;
  };
  const PauseCase cases[] = {
      {"first_429", {{std::nullopt, false, 2000, 2000}},
       "warning kbw_lib::reliability::limiter rate limited (HTTP 429): all requests to this venue paused for 2000 ms"},
      {"retry_after_below_a_second", {{0, false, 2000, 1000}},
       "warning kbw_lib::reliability::limiter rate limited (HTTP 429): all requests to this venue paused for 1000 ms"},
      {"retry_after_kept", {{7000, false, 2000, 7000}}, ""},
      {"first_418", {{std::nullopt, true, 120000, 120000}},
       "error kbw_lib::reliability::limiter IP BANNED (HTTP 418): no requests to this venue for 120000 ms"},
      {"418_doubles_earlier_backoff", {{std::nullopt, false, 2000, 2000}, {std::nullopt, true, 4000, 4000}}, ""},
      {"doubling_caps_at_300000",
       {{std::nullopt, false, 2000, 2000},
        {std::nullopt, false, 4000, 4000},
        {std::nullopt, false, 8000, 8000},
        {std::nullopt, false, 16000, 16000},
        {std::nullopt, false, 32000, 32000},
        {std::nullopt, false, 64000, 64000},
        {std::nullopt, false, 128000, 128000},
        {std::nullopt, false, 256000, 256000},
        {std::nullopt, false, 300000, 300000},
        {std::nullopt, true, 300000, 300000}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bucket = make(bybit);
    for (const auto& step : c.steps) {
      bucket->pause(step.retry_after_ms, step.banned);
      EXPECT_EQ(bucket->backoff_ms(), step.want_backoff_ms);
      EXPECT_EQ(bucket->paused_until_ms(), time->now_ms() + step.want_pause_ms);
      // A pause also marks the venue out of budget for exactly as long.
      EXPECT_EQ(bucket->budget_out_until_ms(), bucket->paused_until_ms());
    }
    // An empty text means the log is not compared, unlike in the acquire table, where it means no
    // line at all.
    if (!c.want_last_log.empty()) {
      EXPECT_EQ(log.lines().back(), c.want_last_log);
    }
  }
}

TEST_F(BucketTest, SuccessHalvesBackoff) {
  const auto bucket = make(bybit);
  bucket->pause(std::nullopt, /*banned=*/false);
  bucket->halve_backoff();
  EXPECT_EQ(bucket->backoff_ms(), 1000);
  // From 1000 the values run 500, 250, 125, 62, 31, 15, 7, 3, 1, 0, so the tenth halving is the
  // one that reaches zero.
  for (int halvings = 0; halvings < 10; ++halvings) {
    bucket->halve_backoff();
  }
  EXPECT_EQ(bucket->backoff_ms(), 0);  // integer halving: 1 becomes 0
  bucket->halve_backoff();
  EXPECT_EQ(bucket->backoff_ms(), 0);
}

// Reads the wait without taking anything. When both pause and window apply, the longer counts:
// 90000 ms of pause against 60 of window. Ten milliseconds later the pause has 89990 left, and the
// new minute has emptied the window.
TEST_F(BucketTest, WaitMsReadsPauseAndWindowOnly) {
  const auto bucket = make(binance);
  EXPECT_EQ(bucket->wait_ms(1), 0);
  bucket->note_used_weight(1800);
  EXPECT_EQ(bucket->wait_ms(0), 0);
  EXPECT_EQ(bucket->wait_ms(1), 60050);
  time->set_now(minute_start_ms + 59990);
  EXPECT_EQ(bucket->wait_ms(1), 60);
  bucket->pause(90000, /*banned=*/false);
  EXPECT_EQ(bucket->wait_ms(1), 90000);
  time->set_now(minute_start_ms + 60000);  // the window is of an older minute now
  EXPECT_EQ(bucket->wait_ms(1), 89990);
  EXPECT_EQ(bucket->window_used(), 0);
}

// The venue's figure can raise the window above the bucket's own count, here from 10 to 1700, but
// a lower one in the same minute does not reduce it. The last reported value is kept apart and
// does become 5.
TEST_F(BucketTest, UsedWeightHeaderRaisesTheWindowOnly) {
  const auto bucket = make(binance);
  ASSERT_EQ(waited(*bucket, Lane::live, 10), 0);
  bucket->note_used_weight(1700);
  EXPECT_EQ(bucket->window_used(), 1700);
  bucket->note_used_weight(5);
  EXPECT_EQ(bucket->window_used(), 1700);
  EXPECT_EQ(bucket->last_used_weight(), 5);
  EXPECT_EQ(bucket->last_used_weight_ms(), minute_start_ms);
  time->set_now(minute_start_ms + 60000);
  // In a new minute the old 1700 no longer counts, so even a report of 3 sets the window.
  bucket->note_used_weight(3);
  EXPECT_EQ(bucket->window_used(), 3);
}

}  // namespace
}  // namespace kestrune::limits
