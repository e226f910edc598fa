// Minute candles for the simulator's tables: a day from 2024-01-01 00:00 UTC, bars given by their four prices and
// stretches of flat minutes between them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bt/candles.hpp"

namespace kestrune::bt::sim::testing {

inline constexpr std::int64_t day0 = 1704067200000;

constexpr std::int64_t at(int hour, int minute) { return day0 + (hour * 60 + minute) * minute_ms; }

inline Candle bar(std::int64_t t, double o, double h, double l, double c) {
  return {.open_time = t, .o = o, .h = h, .l = l, .c = c};
}

inline Candle flat(std::int64_t t, double price) { return bar(t, price, price, price, price); }

// Flat minutes over [from, to), each given bar put in its minute's place.
inline std::vector<Candle> minutes(std::int64_t from, std::int64_t to, double price,
                                   std::initializer_list<Candle> bars = {}) {
  std::vector<Candle> out;
  for (std::int64_t t = from; t < to; t += minute_ms) {
    out.push_back(flat(t, price));
  }
  for (const auto& given : bars) {
    out.at(static_cast<std::size_t>((given.open_time - from) / minute_ms)) = given;
  }
  return out;
}

// Each stretch appended after the last.
inline std::vector<Candle> joined(std::initializer_list<std::vector<Candle>> parts) {
  std::vector<Candle> out;
  for (const auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

}  // namespace kestrune::bt::sim::testing
