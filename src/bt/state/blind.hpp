// The blind disguise of a session: prices times a factor far from 1 and the start moved to a random day, so the
// trader cannot recognise the coin or the moment from the chart.
#pragma once

#include <cstdint>
#include <random>

namespace kestrune::bt {

struct BlindDisguise {
  double price_scale = 1;
  std::int64_t time_offset_s = 0;
  std::int64_t day = 0;  // the disguised start day, counted from 1970-01-01

  std::int64_t base_time_s() const { return day * 86400; }
};

// A fair coin between [0.15, 0.6) and [1.7, 7.0), uniform in the logarithm within each; a day uniform in
// [12053, 24000) (2003-01-01 to 2035-09-16) that the start's day becomes, its time of day kept.
BlindDisguise draw_blind(std::int64_t start_ms, std::mt19937_64& random);

// The generator of this thread, seeded from the operating system once.
std::mt19937_64& thread_random();

}  // namespace kestrune::bt
