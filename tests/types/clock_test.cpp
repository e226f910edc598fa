#include "types/clock.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

std::int64_t chrono_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(NowMs, ReadsTheSystemClock) {
  const auto before = chrono_ms();
  const auto now = now_ms();
  const auto utc = utc_now_ms();
  const auto after = chrono_ms();
  EXPECT_LE(before, now);
  EXPECT_LE(now, utc);
  EXPECT_LE(utc, after);
  EXPECT_GT(now, 1'600'000'000'000);  // after September 2020: the clock is in milliseconds, not seconds
  const auto from_seam = system_clock().now_ms();
  EXPECT_LE(utc, from_seam);
  EXPECT_LE(from_seam, chrono_ms());
}

TEST(ManualClock, MovesOnlyWhenTold) {
  ManualClock clock(1000);
  const Clock& seam = clock;
  EXPECT_EQ(seam.now_ms(), 1000);
  clock.advance(250);
  EXPECT_EQ(seam.now_ms(), 1250);
  clock.set(-5);
  EXPECT_EQ(seam.now_ms(), -5);
}

TEST(ManualClock, AdvancesFromManyThreads) {
  ManualClock clock;
  std::vector<std::jthread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&clock] {
      for (int step = 0; step < 1000; ++step) {
        clock.advance(1);
      }
    });
  }
  workers.clear();
  EXPECT_EQ(clock.now_ms(), 4000);
}

}  // namespace
}  // namespace kestrune::types
