/*
 * Decides when a request may go out, by passing it through a pause check, its lane's line, the
 * minute's weight window and the token bucket, in that order. After any wait in that loop the
 * request starts again at the pause check, since the shared state may have changed while it slept.
 * Weight is counted in the window before tokens are tried and given back if they fall short, so
 * the two locks are never held together. The venue's answers steer later requests through the
 * used-weight, pause and back-off methods.
 */
#include "limits/bucket.hpp"

#include "limits/limiter_log.hpp"
#include "log/log.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune::limits {
namespace {

constexpr std::int64_t minute_ms = 60000;
// A full window reopens 50 ms into the next minute, so the venue's own counter has rolled over too.
constexpr std::int64_t window_reopen_ms = 60050;
// Budget-out marks outlast the wait a little, so optional sweeps do not start right at its end.
constexpr std::int64_t window_budget_margin_ms = 1000;
constexpr std::int64_t token_budget_margin_ms = 2000;
// Waits for tokens shorter than this do not count as the venue being out of budget.
constexpr std::int64_t token_budget_min_wait_ms = 750;
// Backfill and heal give way to waiting user requests, but never for longer than this.
constexpr std::int64_t user_yield_limit_ms = 20000;
constexpr std::int64_t user_yield_poll_ms = 100;
constexpr std::int64_t log_min_wait_ms = 1000;
constexpr std::int64_t backoff_cap_ms = 300000;
constexpr std::int64_t backoff_first_429_ms = 2000;
constexpr std::int64_t backoff_first_418_ms = 120000;
constexpr std::int64_t min_pause_ms = 1000;

// Drops the fraction, so 2.9 counts as 2; zero, negative and NaN weights give 0. The upper test
// comes before the cast because casting a double beyond the integer's range is undefined.
std::int64_t truncate_weight(double weight) {
  if (!(weight > 0)) {
    return 0;
  }
  if (weight >= 9.2e18) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(weight);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
    // was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// At 45000 ms into a minute the wait is 60050 - 45000 = 15050 ms. The second modulo keeps the
// remainder from going negative for times before the epoch.
std::int64_t window_wait(std::int64_t now_ms) {
  return window_reopen_ms - ((now_ms % minute_ms) + minute_ms) % minute_ms;
}

// Takes one count off user_waiting exactly once: when the acquire completes or its frame is destroyed.
class UserWaitingCount {
public:
  // Null stands for a lane that is not counted.
  explicit UserWaitingCount(std::atomic<std::uint32_t>* count) : count_(count) {
    if (count_ != nullptr) {
      count_->fetch_add(1, std::memory_order_relaxed);
    }
  }
  ~UserWaitingCount() {
    if (count_ != nullptr) {
      count_->fetch_sub(1, std::memory_order_relaxed);
    }
  }
  UserWaitingCount(const UserWaitingCount&) = delete;
  UserWaitingCount& operator=(const UserWaitingCount&) = delete;

private:
  std::atomic<std::uint32_t>* count_;
};

}  // namespace

// A request's place in its lane's line; leaving it (granted, dropped or destroyed) hands the head on.
class Bucket::LineSpot {
public:
  // The lane's id indexes the array of lines, so it must stay below lane_count.
  LineSpot(Bucket& bucket, Lane lane) : line(bucket.lines_[static_cast<std::size_t>(lane.id())]), bucket_(bucket) {}
  ~LineSpot() {
    if (in_line) {
      std::lock_guard lock(bucket_.token_mutex_);
      bucket_.leave_line(line);
    }
  }
  LineSpot(const LineSpot&) = delete;
  LineSpot& operator=(const LineSpot&) = delete;

  Line& line;
  bool in_line = false;  // guarded by the token lock

private:
  Bucket& bucket_;
};

void Bucket::WeightWindow::roll(std::int64_t now_ms) {
  const std::int64_t current = now_ms / minute_ms;
  // Any other minute empties the window, also an earlier one after the clock was set back.
  if (current != minute) {
    minute = current;
    used = 0;
  }
}

// Starts with a full bucket. The refill time is read through time_, as the parameter has been
// moved from by then; this relies on time_ being declared before last_refill_ms_.
Bucket::Bucket(BucketSpec spec, std::shared_ptr<LimiterTime> time)
    : spec_(spec), time_(std::move(time)), tokens_(spec.capacity), last_refill_ms_(time_->now_ms()) {}

double Bucket::tokens() const {
  std::lock_guard lock(token_mutex_);
  return tokens_;
}

boost::asio::awaitable<void> Bucket::acquire(Lane lane, double weight) {
  const double share = spec_.has_lanes ? lane.reserve_share() : 0.0;
  const double reserve_tokens = spec_.capacity * share;
  // The cap never changes after construction, so the common path takes only the window and token locks.
  const auto reserve_weight = static_cast<std::int64_t>(share * static_cast<double>(spec_.weight_cap));
  // Waits are measured on the monotonic clock, which a change of the wall clock does not disturb;
  // pauses and minutes use the wall clock.
  const std::int64_t start = time_->monotonic_ms();
  WaitReason reason = WaitReason::none;
  const UserWaitingCount user_count(lane == Lane::user ? &user_waiting_ : nullptr);

  // Comes before any line is joined or weight counted, so a request that yields holds up nobody
  // meanwhile.
  if (spec_.has_lanes && lane.yields_to_user()) {
    while (user_waiting() > 0 && time_->monotonic_ms() - start < user_yield_limit_ms) {
      co_await time_->sleep_ms(user_yield_poll_ms);
    }
  }

  // A request without weight needs neither window nor tokens, but still must not go out during a
  // pause.
  if (!(weight > 0)) {
    co_await wait_out_pause();
    co_return;
  }

  // The window counts whole units while the bucket takes the exact weight: 2.5 uses 2 of the
  // window and 2.5 tokens.
  const std::int64_t window_weight = truncate_weight(weight);
  LineSpot spot(*this, lane);
  for (;;) {
    std::int64_t now = time_->now_ms();
    const std::int64_t paused_until = paused_until_ms();
    if (paused_until - now > 0) {
      budget_out_until_ms_.store(paused_until, std::memory_order_relaxed);
      reason = WaitReason::paused;
      co_await time_->sleep_ms(paused_until - now);
      continue;
    }
    // When has_line answers true it leaves the token lock held. The lock is passed on into the
    // park instead of being released here, so the head cannot leave between the count and the
    // parking and miss this follower.
    if (std::unique_lock token_lock(token_mutex_, std::defer_lock); !spot.in_line && has_line(spot.line, token_lock)) {
      // Others of this lane wait for tokens already: queue behind them before counting anything.
      spot.line.count.store(spot.line.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      spot.in_line = true;
      if (reason == WaitReason::none) {
        reason = WaitReason::token_bucket;
      }
      // Once woken, the request is the head: in_line stays true, so the next round skips this step
      // and goes on to the window and the tokens.
      co_await net::detail::park_until_woken(spot.line.followers, std::move(token_lock));
      continue;
    }
    if (const auto wait = count_in_window(window_weight, reserve_weight, now)) {
      // A lane with a reserve meets a lower limit than the full cap, so its wait does not mean
      // that the venue's budget is spent. The token step below follows the same rule.
      if (reserve_weight == 0) {
        budget_out_until_ms_.store(now + *wait + window_budget_margin_ms, std::memory_order_relaxed);
      }
      reason = WaitReason::weight_window;
      co_await time_->sleep_ms(*wait);
      continue;
    }
    std::optional<std::int64_t> token_wait;
    {
      std::lock_guard token_lock(token_mutex_);
      token_wait = take_tokens(weight, reserve_tokens, now, spot);
    }
    if (const auto wait = token_wait) {
      now = time_->now_ms();
      // The weight would otherwise block other requests while this one sleeps, and be counted a
      // second time on the next round.
      give_back_to_window(window_weight, now);
      if (*wait > token_budget_min_wait_ms && reserve_tokens == 0) {
        budget_out_until_ms_.store(now + *wait + token_budget_margin_ms, std::memory_order_relaxed);
      }
      // A token wait is named only if nothing else held the request up; a pause or window wait
      // overwrites the reason.
      if (reason == WaitReason::none) {
        reason = WaitReason::token_bucket;
      }
      co_await time_->sleep_ms(*wait);
      continue;
    }
    break;
  }

  if (const std::int64_t waited = time_->monotonic_ms() - start; waited >= log_min_wait_ms) {
    log_wait(lane, weight, waited, reason);
  }
}

boost::asio::awaitable<void> Bucket::wait_out_pause() {
  // Reads the pause again after each sleep, as another 429 or 418 may have moved its end.
  for (;;) {
    const std::int64_t paused_until = paused_until_ms();
    const std::int64_t now = time_->now_ms();
    if (paused_until <= now) {
      co_return;
    }
    budget_out_until_ms_.store(paused_until, std::memory_order_relaxed);
    co_await time_->sleep_ms(paused_until - now);
  }
}

std::optional<std::int64_t> Bucket::count_in_window(std::int64_t weight, std::int64_t reserve_weight,
                                                    std::int64_t now_ms) {
  std::lock_guard lock(window_mutex_);
  window_.roll(now_ms);
  if (spec_.weight_cap != 0) {
    // With a cap of 2400 and a reserve of 600, a request of 10 fits while the total stays within
    // 1800. A request heavier than that raises the limit to its own weight, so it can pass in an
    // empty window instead of waiting forever.
    const std::int64_t limit = std::max(spec_.weight_cap - reserve_weight, weight);
    if (saturating_add(window_.used, weight) > limit) {
      return window_wait(now_ms);
    }
  }
  // Reached without a cap too, so window_used() works for every bucket.
  window_.used = saturating_add(window_.used, weight);
  return std::nullopt;
}

void Bucket::give_back_to_window(std::int64_t weight, std::int64_t now_ms) {
  std::lock_guard lock(window_mutex_);
  window_.roll(now_ms);
  // If the minute has turned since the weight was counted, roll() has already emptied the window;
  // the floor keeps it from going below 0.
  window_.used = std::max<std::int64_t>(window_.used - weight, 0);
}

// The common path reads the count without the lock; a line that forms meanwhile is joined at the token step.
bool Bucket::has_line(Line& line, std::unique_lock<net::detail::WakeMutex>& token_lock) {
  if (line.count.load(std::memory_order_relaxed) == 0) {
    return false;
  }
  token_lock.lock();
  // Checked again under the lock, since the last member may have left after the first look.
  if (line.count.load(std::memory_order_relaxed) == 0) {
    token_lock.unlock();
    return false;
  }
  return true;
}

void Bucket::leave_line(Line& line) {
  const std::uint32_t left = line.count.load(std::memory_order_relaxed) - 1;
  line.count.store(left, std::memory_order_relaxed);
  // With a head and two followers, a leaving head makes left 2 with 2 parked, so one is woken. A
  // leaving follower makes left 2 with 1 parked: the head is still there and nobody is woken.
  if (left > 0 && line.followers.size() == left) {
    line.followers.wake_one();  // the head has gone: the first follower takes its place
  }
}

std::optional<std::int64_t> Bucket::take_tokens(double weight, double reserve_tokens, std::int64_t now_ms,
                                                LineSpot& spot) {
  // Tokens are refilled only here, from the time passed: 500 ms at 20 per second add 10, up to the
  // capacity. A clock that went back adds none.
  const auto elapsed = static_cast<double>(std::max<std::int64_t>(now_ms - last_refill_ms_, 0));
  tokens_ = std::min(spec_.capacity, tokens_ + elapsed / 1000.0 * spec_.refill_per_sec);
  last_refill_ms_ = now_ms;
  // A weight above the capacity is charged as a full bucket, since it could never be met
  // otherwise.
  const double take = std::min(weight, spec_.capacity);
  // The reserve must be present but is not taken: with a capacity of 100 and a reserve of 20, a
  // request of 10 needs 30 tokens and uses 10.
  const double need = std::min(reserve_tokens + take, spec_.capacity);
  if (tokens_ >= need) {
    tokens_ -= take;
    if (spot.in_line) {
      spot.in_line = false;
      leave_line(spot.line);
    }
    return std::nullopt;
  }
  // The first request that falls short becomes the head and sleeps on the timer; later ones of its
  // lane see the count and park behind it.
  if (!spot.in_line) {
    spot.line.count.store(spot.line.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    spot.in_line = true;
  }
  // Needing 30 with 25 there at 10 per second gives 500 ms, plus 1. Rounding up avoids waking just
  // before the tokens are there.
  return static_cast<std::int64_t>(std::ceil((need - tokens_) / spec_.refill_per_sec * 1000.0)) + 1;
}

void Bucket::log_wait(Lane lane, double weight, std::int64_t waited_ms, WaitReason reason) const {
  std::string_view why = "token bucket";
  if (reason == WaitReason::paused) {
    why = "venue paused (429/418)";
  } else if (reason == WaitReason::weight_window) {
    why = "weight window";
  }
  log::info(limiter_target, "limiter wait: {} {} request ({} weight) waited {} ms ({})", spec_.name,
                 lane.name(), weight, waited_ms, why);
}

std::int64_t Bucket::wait_ms(double weight) const {
  const std::int64_t now = time_->now_ms();
  const std::int64_t pause_wait = paused_until_ms() - now;
  std::int64_t weight_wait = 0;
  {
    std::lock_guard lock(window_mutex_);
    if (spec_.weight_cap != 0) {
      // This const method cannot roll the window, so one of another minute is read as empty.
      const std::int64_t used = window_.minute == now / minute_ms ? window_.used : 0;
      if (saturating_add(used, truncate_weight(weight)) > spec_.weight_cap) {
        weight_wait = window_wait(now);
      }
    }
  }
  // Both waits run from now at the same time, so the longer one counts, not their sum; a pause
  // already over is negative and gives 0.
  return std::max({pause_wait, weight_wait, std::int64_t{0}});
}

void Bucket::note_used_weight(std::int64_t used) {
  const std::int64_t now = time_->now_ms();
  last_used_weight_.store(used, std::memory_order_relaxed);
  last_used_weight_ms_.store(now, std::memory_order_relaxed);
  std::lock_guard lock(window_mutex_);
  window_.roll(now);
  // The larger number wins, because the local count may include requests the venue had not yet
  // seen: 120 counted here stays 120 when the header says 90.
  window_.used = std::max(window_.used, used);
}

std::int64_t Bucket::window_used() const {
  const std::int64_t now = time_->now_ms();
  std::lock_guard lock(window_mutex_);
  return window_.minute == now / minute_ms ? window_.used : 0;
}

void Bucket::pause(std::optional<std::int64_t> retry_after_ms, bool banned) {
  // A separate load and store: two pauses at the same moment may double the back-off only once.
  const std::int64_t previous = backoff_ms();
  // Repeated 429 answers give 2000, 4000, 8000 ms and so on up to 300000; a first 418 starts at
  // 120000.
  const std::int64_t backoff = previous != 0 ? std::min(saturating_add(previous, previous), backoff_cap_ms)
                                             : (banned ? backoff_first_418_ms : backoff_first_429_ms);
  backoff_ms_.store(backoff, std::memory_order_relaxed);
  // A wait named by the venue replaces the back-off for this pause, with a minimum of one second,
  // but the back-off above has still grown for the next one.
  const std::int64_t wait = retry_after_ms ? std::max(*retry_after_ms, min_pause_ms) : backoff;
  const std::int64_t until = saturating_add(time_->now_ms(), wait);
  paused_until_ms_.store(until, std::memory_order_relaxed);
  budget_out_until_ms_.store(until, std::memory_order_relaxed);
  if (banned) {
    log::error(limiter_target, "IP BANNED (HTTP 418): no requests to this venue for {} ms", wait);
  } else {
    log::warn(limiter_target, "rate limited (HTTP 429): all requests to this venue paused for {} ms", wait);
  }
}

// Leaves a running pause alone and only lowers the start of the next one: after three good answers
// 2000 is down to 250, and the next pause doubles that to 500. Integer division brings it to 0 in
// the end, which starts the series afresh.
void Bucket::halve_backoff() {
  if (const std::int64_t backoff = backoff_ms(); backoff > 0) {
    backoff_ms_.store(backoff / 2, std::memory_order_relaxed);
  }
}

}  // namespace kestrune::limits
