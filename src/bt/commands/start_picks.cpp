/*
 * Draws the coin and the minute of a random start from listing times, recorded ranges and the
 * caller's generator. One path picks a coin evenly among those with room and then a minute inside
 * that room. The other turns each eligible coin into time windows, draws one window by weight and
 * then a minute inside it. Both end in random_minute and answer nothing when no window is left.
 */
#include "bt/commands/start_picks.hpp"

#include <algorithm>

#include "types/time_units.hpp"

namespace kestrune::bt {
namespace {

// The floor keeps very short windows drawable and each weight above zero, so the total over a
// non-empty list is never zero.
constexpr std::int64_t min_window_weight_ms = 300'000;

// A half-open stretch [lo, hi) of allowed starts; coin is an index into WeightedInputs::coins.
struct Window {
  std::size_t coin = 0;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  WindowKind kind = WindowKind::served;
};

}  // namespace

std::int64_t history_span_ms(std::int64_t history_bars, std::int64_t bar_ms) {
  return std::clamp<std::int64_t>(history_bars, 50, 500) * bar_ms;
}

RequiredStart required_data_start(std::span<const std::string> required, std::int64_t now_ms) {
  RequiredStart out;
  for (const auto& name : required) {
    std::int64_t reach = 0;
    if (name == "ls" || name == "oi" || name == "taker") {
      reach = exchange_stats_reach_ms;
    } else if (name == "mcap") {
      reach = market_cap_reach_ms;
    } else {
      continue;
    }
    // With "oi" and "mcap" both named, the nearer reach wins: now − 2 419 200 000.
    out.earliest = out.limited ? std::max(out.earliest, now_ms - reach) : now_ms - reach;
    out.limited = true;
  }
  return out;
}

// Needs lo < hi, which both callers check before they draw.
std::int64_t random_minute(std::int64_t lo_ms, std::int64_t hi_ms, std::mt19937_64& random) {
  const auto at = std::uniform_int_distribution<std::int64_t>(lo_ms, hi_ms - 1)(random);
  // The double remainder rounds down for negative times too: 125 000 gives 120 000, and −1 gives
  // −60 000, where a plain remainder would give 0.
  return at - ((at % types::minute_ms) + types::minute_ms) % types::minute_ms;
}

std::optional<MajorPick> pick_major_start(std::span<const Perp> candidates, std::int64_t hist_ms, std::int64_t hi_ms,
                                          std::mt19937_64& random) {
  std::vector<const Perp*> roomy;
  for (const auto& perp : candidates) {
    if (has_start_window(perp.onboard_ms, hist_ms, hi_ms)) {
      roomy.push_back(&perp);
    }
  }
  if (roomy.empty()) {
    return std::nullopt;
  }
  const auto& perp = *roomy[std::uniform_int_distribution<std::size_t>(0, roomy.size() - 1)(random)];
  return MajorPick{.perp = perp, .start_ms = random_minute(perp.onboard_ms + hist_ms, hi_ms, random)};
}

std::optional<WeightedPick> pick_weighted_start(const WeightedInputs& in, std::mt19937_64& random) {
  const auto [limited, earliest] = required_data_start(in.required, in.now_ms);
  const std::int64_t lo_req = limited ? earliest : 0;
  std::vector<Window> windows;
  for (std::size_t index = 0; index < in.coins.size(); ++index) {
    const auto& coin = in.coins[index];
    if (!in.required.empty() && coin.source != "binance") {
      continue;
    }
    const auto listed = coin.onboard_ms + in.hist_ms;
    if (const auto lo = std::max(listed, lo_req); lo < in.hi_ms) {
      windows.push_back({index, lo, in.hi_ms, WindowKind::served});
    }
    if (in.required.empty() || in.ranges == nullptr) {
      continue;
    }
    const auto recorded = in.ranges->find(coin.symbol);
    if (recorded == in.ranges->end()) {
      continue;
    }
    // Recorded snapshots open the times before the exchanges' reach.
    for (const auto& range : recorded->second) {
      const auto lo = std::max(range.start_ms, listed);
      auto hi = std::min(range.end_ms, in.hi_ms);
      if (lo >= hi || (limited && lo >= earliest)) {
        continue;
      }
      // The cut at earliest keeps a coin's recorded windows off its served one: with earliest at
      // 1000, a range of 400 to 1500 counts as 400 to 1000.
      if (limited) {
        hi = std::min(hi, earliest);
      }
      windows.push_back({index, lo, hi, WindowKind::recorded});
    }
  }
  if (windows.empty()) {
    return std::nullopt;
  }
  std::uint64_t total = 0;
  for (const auto& window : windows) {
    total += static_cast<std::uint64_t>(std::max(window.hi - window.lo, min_window_weight_ms));
  }
  auto r = std::uniform_int_distribution<std::uint64_t>(0, total - 1)(random);
  const Window* chosen = &windows.back();
  for (const auto& window : windows) {
    const auto weight = static_cast<std::uint64_t>(std::max(window.hi - window.lo, min_window_weight_ms));
    // Lengths of 600 000 and 60 000 weigh 600 000 and 300 000, so a draw of 650 000 leaves 50 000
    // after the first and falls in the second.
    if (r < weight) {
      chosen = &window;
      break;
    }
    r -= weight;
  }
  return WeightedPick{.coin = in.coins[chosen->coin],
                      .start_ms = random_minute(chosen->lo, chosen->hi, random),
                      .kind = chosen->kind};
}

}  // namespace kestrune::bt
