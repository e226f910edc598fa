#include "analyzer/control_windows.hpp"

#include <algorithm>

#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

constexpr std::int64_t exclusion_margin_ms = 2'700'000;
constexpr std::int64_t lead_in_ms = 1'800'000;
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
  // Exclusions by start with the latest end so far: one binary search tells whether any overlaps a span.
  std::vector<ExclusionWindow> sorted(exclusions.begin(), exclusions.end());
  std::ranges::sort(sorted, {}, &ExclusionWindow::start);
  std::vector<std::int64_t> latest_end(sorted.size());
  for (std::size_t index = 0; index < sorted.size(); ++index) {
    latest_end[index] = index == 0 ? sorted[0].end : std::max(latest_end[index - 1], sorted[index].end);
  }
  auto overlaps = [&](std::int64_t from, std::int64_t to) {
    const auto starting_before = static_cast<std::size_t>(
        std::ranges::lower_bound(sorted, to, {}, &ExclusionWindow::start) - sorted.begin());
    return starting_before > 0 && latest_end[starting_before - 1] > from;
  };
  std::uint64_t state = seed | 1;
  const auto minutes = static_cast<std::uint64_t>((range_end - range_start) / types::minute_ms);
  for (std::uint64_t draw = 0; draw < count * draws_per_time && accepted.size() < count; ++draw) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::int64_t t = range_start + static_cast<std::int64_t>(state % minutes) * types::minute_ms;
    const std::int64_t lead_in = t - lead_in_ms;
    if (lead_in < range_start || t + window_ms > range_end) {
      continue;
    }
    const bool excluded = overlaps(lead_in, t + window_ms);
    const bool crowded =
        std::ranges::any_of(accepted, [&](std::int64_t other) { return t - other < min_gap_ms && other - t < min_gap_ms; });
    if (!excluded && !crowded) {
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
