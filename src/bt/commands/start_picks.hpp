// The random picks of a session start: a major and a time that leave the horizon and two more days after it, or a
// small cap at a time where the market data the trader asked for can be shown, weighted by the window's length.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bt/db/coverage.hpp"
#include "bt/universe/universe_records.hpp"

namespace kestrune::bt {

inline constexpr std::int64_t max_history_bars = 1'000'000;
// The exchanges serve positioning, interest and taker history this far back, market caps further.
inline constexpr std::int64_t exchange_stats_reach_ms = 2'419'200'000;
inline constexpr std::int64_t market_cap_reach_ms = 31'104'000'000;
// Two days after the horizon stay real history, so a random start always has a future to reveal.
inline constexpr std::int64_t start_margin_ms = 172'800'000;

// clamp(bars, 50, 500) bars: the least past a coin must have before a random start.
std::int64_t history_span_ms(std::int64_t history_bars, std::int64_t bar_ms);

// The latest random start: now − horizon − two days.
inline std::int64_t latest_random_start(std::int64_t now_ms, std::int64_t horizon_ms) {
  return now_ms - horizon_ms - start_margin_ms;
}

inline bool has_start_window(std::int64_t onboard_ms, std::int64_t hist_ms, std::int64_t hi_ms) {
  return onboard_ms + hist_ms < hi_ms;
}

struct RequiredStart {
  bool limited = false;       // a name of "ls", "oi", "taker", "mcap" is present
  std::int64_t earliest = 0;  // the latest of their reaches back from now
};
RequiredStart required_data_start(std::span<const std::string> required, std::int64_t now_ms);

// A uniform minute in [lo, hi).
std::int64_t random_minute(std::int64_t lo_ms, std::int64_t hi_ms, std::mt19937_64& random);

struct MajorPick {
  Perp perp;
  std::int64_t start_ms = 0;
};
// One of the candidates uniformly, at a minute in [onboard + hist, hi); none when no candidate has room.
std::optional<MajorPick> pick_major_start(std::span<const Perp> candidates, std::int64_t hist_ms, std::int64_t hi_ms,
                                          std::mt19937_64& random);

enum class WindowKind : std::uint8_t { served, recorded };  // the exchanges still serve it / snapshots were kept

// Per symbol, the recorded snapshot stretches holding every group asked for, in start order.
using SnapshotRanges = std::map<std::string, std::vector<db::TimeRange>, std::less<>>;

struct WeightedPick {
  Coin coin;
  std::int64_t start_ms = 0;
  WindowKind kind = WindowKind::served;
};

struct WeightedInputs {
  std::span<const Coin> coins;
  std::span<const std::string> required;
  std::int64_t hist_ms = 0;
  std::int64_t now_ms = 0;
  std::int64_t hi_ms = 0;
  const SnapshotRanges* ranges = nullptr;
};
// Windows of every coin (only Binance ones when data is required), each weighing its length but at least five
// minutes; none when there is no window.
std::optional<WeightedPick> pick_weighted_start(const WeightedInputs& in, std::mt19937_64& random);

}  // namespace kestrune::bt
