/*
 * Checks the exclusion windows around moves and the control times drawn outside them, and pins
 * values of the key and seed functions so that a changed constant or mixing step shows at once.
 * The sampler is tested in two ways. A table of small ranges checks its limits over many seeds,
 * and plain_control_times, a direct form of the rule, has to return the same list on random
 * exclusions. That comparison includes the order of the times, so a change to the generator, the
 * draw limit or the acceptance rule must be made on both sides.
 */
#include "analyzer/control_windows.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using types::minute_ms;

// Integer division cuts the value down to a whole minute, here by 20 seconds, to
// 1'699'999'980'000.
constexpr std::int64_t base_ms = 1'700'000'000'000 / minute_ms * minute_ms;

TEST(PoolKey, WorkedValues) {
  EXPECT_EQ(pool_key(0, "AB", 0), 62104814795570499ULL);
  EXPECT_EQ(pool_key(0, "AB", 1), 61152637725728998ULL);
  EXPECT_EQ(pool_key(7, "", 5), 7ULL ^ 5ULL);  // no bytes: the seed mixed with the time
  EXPECT_EQ(pool_key(0, "", -1), ~0ULL);        // a time before 1970 as its two's-complement bits
  EXPECT_EQ(run_seed(""), 14695981039346656037ULL);
  EXPECT_EQ(coin_seed(0, 0), 0x9E3779B97F4A7C15ULL);
  // The product wraps modulo 2^64 to 0x3C6EF372FE94F82A. Together with the line above it shows
  // that index 0 already counts as one step.
  EXPECT_EQ(coin_seed(0, 1), 0x9E3779B97F4A7C15ULL * 2);
}

TEST(MoveExclusionWindows, FortyFiveMinutesAroundStartAndThresholdBar) {
  const std::vector<Move> moves{{.start = 10 * minute_ms, .end = 20 * minute_ms, .peak = 30 * minute_ms},
                                {.start = 100 * minute_ms, .end = 101 * minute_ms, .peak = 101 * minute_ms}};
  // The first move gives 10 - 45 = -35 and 20 + 45 = 65; its peak at 30 plays no part, or the
  // window would end at 75. The second starts at 55, inside the first, and the two stay separate
  // instead of being merged.
  EXPECT_EQ(move_exclusion_windows(moves),
            (std::vector<ExclusionWindow>{{-35 * minute_ms, 65 * minute_ms}, {55 * minute_ms, 146 * minute_ms}}));
  EXPECT_TRUE(move_exclusion_windows({}).empty());
}

// Every draw over many seeds: the rules hold at their edges, and the edges themselves are reached.
TEST(SampleControlTimes, RulesAtTheirEdges) {
  struct Case {
    std::string_view name;
    std::int64_t range_ms;
    std::int64_t window_ms;
    std::vector<ExclusionWindow> exclusions;
    std::uint64_t count;
    bool any;  // whether some seed draws a time
  };
  const Case cases[] = {
      {"1 h 59 min range gives none", 119 * minute_ms, 0, {}, 3, false},
      {"2 h range gives some", 120 * minute_ms, 30 * minute_ms, {}, 2, true},
      {"zero wanted gives none", 600 * minute_ms, 30 * minute_ms, {}, 0, false},
      {"fully excluded range gives none", 600 * minute_ms, 30 * minute_ms,
       {{base_ms - types::hour_ms, base_ms + 700 * minute_ms}}, 3, false},
      {"exclusion ending at the lead-in's start leaves it free", 600 * minute_ms, 30 * minute_ms,
       {{base_ms - types::hour_ms, base_ms}}, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool any = false;
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    std::int64_t closest = std::numeric_limits<std::int64_t>::max();
    for (std::uint64_t seed = 0; seed < 500; ++seed) {
      // Neighbouring seeds such as 42 and 43 give the same draws, so 500 seeds are 250 different
      // sequences.
      const auto times = sample_control_times(seed, c.count, base_ms, base_ms + c.range_ms, c.window_ms, c.exclusions);
      ASSERT_LE(times.size(), c.count);
      any = any || !times.empty();
      for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ((times[i] - base_ms) % minute_ms, 0);
        EXPECT_GE(times[i] - 30 * minute_ms, base_ms);
        EXPECT_LE(times[i] + c.window_ms, base_ms + c.range_ms);
        for (const auto& w : c.exclusions) {
          // Both spans are half-open: an exclusion that ends exactly where the lead-in starts, or
          // starts exactly where the window ends, does not collide.
          EXPECT_FALSE(times[i] - 30 * minute_ms < w.end && w.start < times[i] + c.window_ms);
        }
        earliest = std::min(earliest, times[i]);
        for (std::size_t j = 0; j < i; ++j) {
          closest = std::min(closest, std::abs(times[i] - times[j]));
        }
      }
    }
    EXPECT_EQ(any, c.any);
    if (c.name == "2 h range gives some") {
      // Only minutes 30 to 90 fit: a pair must be exactly 60 apart, and the first fitting minute is drawn.
      EXPECT_EQ(closest, types::hour_ms);
      EXPECT_EQ(earliest, base_ms + 30 * minute_ms);
    }
  }
}

// The rule as written, each draw tested against every exclusion and every accepted time.
std::vector<std::int64_t> plain_control_times(std::uint64_t seed, std::uint64_t count, std::int64_t b, std::int64_t e,
                                              std::int64_t d, const std::vector<ExclusionWindow>& exclusions) {
  std::vector<std::int64_t> out;
  if (count == 0 || e - b < 2 * types::hour_ms) return out;
  // The xorshift steps below map 0 to 0, so a zero state would draw the same minute for ever;
  // setting the lowest bit rules that out.
  std::uint64_t x = seed | 1;
  const auto m = static_cast<std::uint64_t>((e - b) / minute_ms);
  // The cap of 200 draws per wanted time ends the loop when the exclusions leave too little room,
  // and the result is then shorter than count.
  for (std::uint64_t draw = 0; draw < count * 200 && out.size() < count; ++draw) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // With a range of 120 minutes the offset runs from 0 to 119, so a draw can land in the lead-in
    // or too near the end; it is then rejected, not moved, and still uses up a draw.
    const std::int64_t h = b + static_cast<std::int64_t>(x % m) * minute_ms;
    bool ok = h - 30 * minute_ms >= b && h + d <= e;
    for (const auto& w : exclusions) ok = ok && !(h - 30 * minute_ms < w.end && w.start < h + d);
    for (const auto c : out) ok = ok && std::abs(h - c) >= types::hour_ms;
    if (ok) out.push_back(h);
  }
  return out;
}

TEST(SampleControlTimes, SameAsThePlainRuleOnRandomExclusions) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<ExclusionWindow> exclusions;
    const auto n = rng() % 30;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::int64_t start = base_ms + static_cast<std::int64_t>(rng() % (3 * 1440)) * minute_ms - types::hour_ms;
      // A length of 0 is possible. Such a window still rejects a draw whose span has that instant
      // strictly inside it.
      exclusions.push_back({start, start + static_cast<std::int64_t>(rng() % 300) * minute_ms});
    }
    const std::int64_t window = static_cast<std::int64_t>(1 + rng() % 120) * minute_ms;
    const std::uint64_t count = 1 + rng() % 20;
    const std::uint64_t seed = rng();
    EXPECT_EQ(sample_control_times(seed, count, base_ms, base_ms + 3 * types::day_ms, window, exclusions),
              plain_control_times(seed, count, base_ms, base_ms + 3 * types::day_ms, window, exclusions));
  }
}

TEST(SampleControlTimes, SameSeedSameTimes) {
  const std::vector<ExclusionWindow> exclusions{{base_ms + 200 * minute_ms, base_ms + 260 * minute_ms}};
  const auto first = sample_control_times(42, 5, base_ms, base_ms + 3 * types::day_ms, 15 * minute_ms, exclusions);
  // Without this check the comparisons below could pass on two empty lists.
  EXPECT_EQ(first.size(), 5u);
  // 42 and 43 are one seed once the lowest bit is set.
  EXPECT_EQ(first, sample_control_times(43, 5, base_ms, base_ms + 3 * types::day_ms, 15 * minute_ms, exclusions));
  EXPECT_NE(first, sample_control_times(44, 5, base_ms, base_ms + 3 * types::day_ms, 15 * minute_ms, exclusions));
}

}  // namespace
}  // namespace kestrune::analyzer
