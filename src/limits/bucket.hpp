// One request budget: a token bucket, a pause after 429/418 answers and, for Binance, a per-minute
// weight window fed by the venue's own used-weight header.
#pragma once

#include "limits/lane.hpp"
#include "limits/limiter_time.hpp"
#include "net/runtime/wait_queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestrune::limits {

struct BucketSpec {
  std::string_view name;       // printed in the wait log line
  double capacity = 0;         // burst size in tokens
  double refill_per_sec = 0;   // must be above 0
  std::int64_t weight_cap = 0; // request weight per minute; 0 means no window
  bool has_lanes = false;      // lane reserves and the yield to user requests apply
};

//! Shared by the limiter and every request waiting on it. Thread-safe: two short locks (tokens, window),
//! never held across a wait or together; the rest are lone atomic words. Requests of one lane that must
//! wait for tokens queue in a line and are granted in arrival order: only the line's head waits on a
//! timer, the others park until the head is through.
class Bucket {
public:
  Bucket(BucketSpec spec, std::shared_ptr<LimiterTime> time);
  Bucket(const Bucket&) = delete;
  Bucket& operator=(const Bucket&) = delete;

  const BucketSpec& spec() const { return spec_; }
  std::string_view name() const { return spec_.name; }

  //! Completes when a request of this weight may be sent in this lane; never fails. Runs on the caller's
  //! executor with timer waits only; dropping it mid-wait undoes its user_waiting count.
  boost::asio::awaitable<void> acquire(Lane lane, double weight);

  //! How long a request of this weight would wait now for the pause and the weight window (no lanes,
  //! no tokens); changes nothing.
  std::int64_t wait_ms(double weight) const;
  //! Records an "x-mbx-used-weight-1m" value: the window never counts less than the venue does.
  void note_used_weight(std::int64_t used);
  //! Pauses every request after HTTP 429 (banned false) or 418 (banned true).
  void pause(std::optional<std::int64_t> retry_after_ms, bool banned);
  //! A 2xx answer shrinks the back-off again (integer halving).
  void halve_backoff();

  //! Weight counted in the current minute's window (0 when the window is of an older minute).
  std::int64_t window_used() const;

  std::int64_t paused_until_ms() const { return paused_until_ms_.load(std::memory_order_relaxed); }
  std::int64_t budget_out_until_ms() const { return budget_out_until_ms_.load(std::memory_order_relaxed); }
  std::int64_t backoff_ms() const { return backoff_ms_.load(std::memory_order_relaxed); }
  std::int64_t last_used_weight() const { return last_used_weight_.load(std::memory_order_relaxed); }
  std::int64_t last_used_weight_ms() const { return last_used_weight_ms_.load(std::memory_order_relaxed); }
  std::uint32_t user_waiting() const { return user_waiting_.load(std::memory_order_relaxed); }
  double tokens() const;
  LimiterTime& time() const { return *time_; }

private:
  enum class WaitReason { none, paused, weight_window, token_bucket };
  // The requests of one lane waiting for tokens: the head (not parked) and its parked followers.
  struct Line {
    explicit Line(net::detail::WakeMutex& token_mutex) : followers(token_mutex) {}
    std::atomic<std::uint32_t> count{0};  // the head included; changed under the token lock only
    net::detail::WaitQueue followers;
  };
  class LineSpot;
  static constexpr std::size_t lane_count = 6;
  struct WeightWindow {  // its cap is spec_.weight_cap
    std::int64_t minute = 0;
    std::int64_t used = 0;
    void roll(std::int64_t now_ms);
  };

  // Counts the weight in the window, or answers how long until it fits.
  std::optional<std::int64_t> count_in_window(std::int64_t weight, std::int64_t reserve_weight, std::int64_t now_ms);
  void give_back_to_window(std::int64_t weight, std::int64_t now_ms);
  // Takes the tokens, or answers how long until enough are there; joins or leaves the lane's line.
  // Needs the token lock held.
  std::optional<std::int64_t> take_tokens(double weight, double reserve_tokens, std::int64_t now_ms, LineSpot& spot);
  // True, with the token lock taken, when the line has members.
  static bool has_line(Line& line, std::unique_lock<net::detail::WakeMutex>& token_lock);
  // Called with the token lock held: makes sure a line that still has members has a head.
  static void leave_line(Line& line);
  boost::asio::awaitable<void> wait_out_pause();
  void log_wait(Lane lane, double weight, std::int64_t waited_ms, WaitReason reason) const;

  const BucketSpec spec_;
  const std::shared_ptr<LimiterTime> time_;

  mutable net::detail::WakeMutex token_mutex_;
  double tokens_;
  std::int64_t last_refill_ms_;
  std::array<Line, lane_count> lines_{Line(token_mutex_), Line(token_mutex_), Line(token_mutex_),
                                      Line(token_mutex_), Line(token_mutex_), Line(token_mutex_)};

  mutable std::mutex window_mutex_;
  WeightWindow window_;

  std::atomic<std::int64_t> paused_until_ms_{0};
  std::atomic<std::int64_t> budget_out_until_ms_{0};
  std::atomic<std::int64_t> backoff_ms_{0};
  std::atomic<std::int64_t> last_used_weight_{0};
  std::atomic<std::int64_t> last_used_weight_ms_{0};
  std::atomic<std::uint32_t> user_waiting_{0};
};

}  // namespace kestrune::limits
