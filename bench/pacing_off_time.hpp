// The limiter's time with its pacing off: it runs a thousand times fast, so its windows (Binance's five minutes
// of statistics requests among them) pass in a blink, and every wait returns at once and moves it past the wait.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "limits/limiter_time.hpp"

namespace kestrune::bench {

class PacingOffTime final : public limits::LimiterTime {
public:
  static constexpr std::int64_t origin_ms = 1'797'681'600'000;

  std::int64_t now_ms() const override {
    const auto real = std::chrono::steady_clock::now() - origin_;
    return std::chrono::duration_cast<std::chrono::microseconds>(real).count() + skipped_.load();
  }
  std::int64_t monotonic_ms() const override { return now_ms(); }
  boost::asio::awaitable<void> sleep_ms(std::int64_t ms) override {
    skipped_.fetch_add(std::max<std::int64_t>(ms, 0));
    co_return;
  }

private:
  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> skipped_{origin_ms};
};

}  // namespace kestrune::bench
