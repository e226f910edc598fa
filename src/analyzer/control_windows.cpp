#include "analyzer/control_windows.hpp"

#include <algorithm>

#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

constexpr std::int64_t exclusion_margin_ms = 2'700'000;
constexpr std::int64_t control_lead_in_ms = 1'800'000;
constexpr std::int64_t min_range_ms = 7'200'000;
constexpr std::int64_t min_gap_ms = 3'600'000;
constexpr std::uint64_t draws_per_time = 200;
constexpr std::uint64_t fnv_offset = 14695981039346656037ULL;
constexpr std::uint64_t fnv_prime = 1099511628211ULL;
constexpr std::uint64_t golden_ratio = 0x9E3779B97F4A7C15ULL;

std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * fnv_prime;
  }
  return hash;
}

// Whole minutes in a span, rounded down and up; spans may be negative.
std::int64_t floor_minutes(std::int64_t ms) {
  return ms / types::minute_ms - (ms % types::minute_ms < 0 ? 1 : 0);
}
std::int64_t ceil_minutes(std::int64_t ms) {
  return ms / types::minute_ms + (ms % types::minute_ms > 0 ? 1 : 0);
}

}  // namespace

std::vector<ExclusionWindow> move_exclusion_windows(std::span<const Move> moves) {
  std::vector<ExclusionWindow> out;
  out.reserve(moves.size());
  for (const auto& move : moves) {
    out.push_back({move.start - exclusion_margin_ms, move.end + exclusion_margin_ms});
  }
  return out;
}

std::vector<std::int64_t> sample_control_times(std::uint64_t seed, std::uint64_t count, std::int64_t range_start,
                                               std::int64_t range_end, std::int64_t window_ms,
                                               std::span<const ExclusionWindow> exclusions) {
  std::vector<std::int64_t> accepted;
  if (count == 0 || range_end - range_start < min_range_ms) {
    return accepted;
  }
  // Which whole minutes of the range may start a window, from the exclusions once instead of at every draw:
  // a time t is free when its lead-in and window fit the range and meet no exclusion (s, f), that is when not
  // s - window < t < f + lead-in. The range is a run's period of at most a few days.
  const auto minutes = static_cast<std::uint64_t>((range_end - range_start) / types::minute_ms);
  std::vector<std::int32_t> blocked_from(minutes + 1, 0);  // +1 where a blocked run starts, -1 after it ends
  auto block = [&](std::int64_t first, std::int64_t last) {
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, static_cast<std::int64_t>(minutes) - 1);
    if (first <= last) {
      ++blocked_from[static_cast<std::size_t>(first)];
      --blocked_from[static_cast<std::size_t>(last + 1)];
    }
  };
  for (const auto& w : exclusions) {
    block(floor_minutes(w.start - window_ms - range_start) + 1, ceil_minutes(w.end + control_lead_in_ms - range_start) - 1);
  }
  std::vector<bool> startable(minutes);
  std::int64_t blocking = 0;
  for (std::uint64_t minute = 0; minute < minutes; ++minute) {
    blocking += blocked_from[minute];
    const std::int64_t t = range_start + static_cast<std::int64_t>(minute) * types::minute_ms;
    startable[minute] = blocking == 0 && t - control_lead_in_ms >= range_start && t + window_ms <= range_end;
  }
  std::uint64_t state = seed | 1;
  for (std::uint64_t draw = 0; draw < count * draws_per_time && accepted.size() < count; ++draw) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::uint64_t minute = state % minutes;
    if (!startable[minute]) {
      continue;
    }
    const std::int64_t t = range_start + static_cast<std::int64_t>(minute) * types::minute_ms;
    const bool crowded =
        std::ranges::any_of(accepted, [&](std::int64_t other) { return t - other < min_gap_ms && other - t < min_gap_ms; });
    if (!crowded) {
      accepted.push_back(t);
    }
  }
  return accepted;
}

std::uint64_t run_seed(std::string_view run_id) { return fnv1a(fnv_offset, run_id); }

std::uint64_t coin_seed(std::uint64_t run_seed, std::size_t position) {
  return run_seed ^ (static_cast<std::uint64_t>(position + 1) * golden_ratio);
}

std::uint64_t pool_key(std::uint64_t run_seed, std::string_view symbol, std::int64_t t) {
  return fnv1a(run_seed ^ static_cast<std::uint64_t>(t), symbol);
}

}  // namespace kestrune::analyzer
