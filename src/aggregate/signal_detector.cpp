#include "aggregate/signal_detector.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "types/checked_math.hpp"

namespace kestrune::aggregate {
namespace {

constexpr double default_tick = 0.01;
constexpr std::uint64_t swing_lookbacks_kept = 4;
constexpr std::uint8_t confirmation_bonus = 20;

template <class T>
void trim_front(std::deque<T>& ring, std::uint64_t bound) {
  while (ring.size() > bound) {
    ring.pop_front();
  }
}

enum class LevelChange { none, tested, ended };

LevelChange level_change(const Signal& level, const FlowBar& bar, RowSpan span, std::int64_t group, double tick) {
  const bool bull = level.side == SignalSide::bull;
  const auto& close = bar.close;
  switch (level.kind) {
    case SignalKind::stacked_imbalance:
      if (close && (bull ? *close < level.price_lo : *close > level.price_hi)) {
        return LevelChange::ended;
      }
      return (bull ? span.lo_row <= level.row_hi : span.hi_row >= level.row_lo) ? LevelChange::tested
                                                                               : LevelChange::none;
    case SignalKind::absorption:
      // The zone breaks only on a close more than one full row beyond it.
      if (close && (bull ? *close < row_price_lo(types::sat_sub(level.row_lo, 1), group, tick)
                         : *close > row_price_hi(types::sat_add(level.row_hi, 1), group, tick))) {
        return LevelChange::ended;
      }
      return (bull ? span.lo_row <= level.row_hi : span.hi_row >= level.row_lo) ? LevelChange::tested
                                                                               : LevelChange::none;
    case SignalKind::unfinished_auction:
      return (bull ? span.lo_row < level.row_lo : span.hi_row > level.row_hi) ? LevelChange::ended
                                                                             : LevelChange::none;
    case SignalKind::naked_poc:
      return span.lo_row <= level.row_lo && level.row_lo <= span.hi_row ? LevelChange::ended : LevelChange::none;
    default: return LevelChange::none;
  }
}

}  // namespace

SignalDetector::SignalDetector(SignalConfig config, double tick, std::int64_t group, std::int64_t bar_ms)
    : config_(config),
      tick_(tick > 0 ? tick : default_tick),
      group_(std::max<std::int64_t>(group, 1)),
      bar_ms_(std::max<std::int64_t>(bar_ms, 1)) {}

std::uint64_t SignalDetector::window() const {
  return std::clamp<std::uint64_t>(config_.stats_window, 1, max_signal_bar_count);
}

void SignalDetector::feed_bars(std::span<const FlowBar> bars, std::span<const FlowBar> thin_bars) {
  auto thin = thin_bars.begin();
  for (const auto& bar : bars) {
    for (; thin != thin_bars.end() && thin->t < bar.t; ++thin) {
      push_swing(*thin);
    }
    push_bar(bar);
  }
  for (; thin != thin_bars.end(); ++thin) {
    push_swing(*thin);
  }
}

void SignalDetector::push_bar(const FlowBar& bar) {
  const auto span = bar_row_span(tick_, group_, bar);
  if (!span) {
    pending_.clear();
    push_swing(bar);
    return;
  }
  track_levels(bar, *span);
  confirm_pending(bar);
  if (!bar.rows.empty()) {
    if (bars_seen_ >= config_.min_warmup) {
      auto found = detect_bar(bar, /*live=*/false);
      for (const auto& signal : found) {
        if (signal.kind == SignalKind::absorption) {
          pending_.push_back(signal.id);
          pending_t_ = signal.bar_t;
        }
        if (signal.is_level) {
          open_levels_.push_back(signals_.size());
        }
        signals_.push_back(signal);
      }
    }
    fold_statistics(bar);
  }
  push_swing(bar);
}

void SignalDetector::push_swing(const FlowBar& bar) {
  if (!bar.high || !bar.low) {
    return;
  }
  swings_.push_back({bar.t, *bar.high, *bar.low});
  const std::uint64_t lookback = std::clamp<std::uint64_t>(config_.swing_lookback, 1, max_signal_bar_count);
  trim_front(swings_, window() + swing_lookbacks_kept * lookback);
}

std::vector<Signal> SignalDetector::detect_bar(const FlowBar& bar, bool live) const {
  const BarTestContext context{
      .config = config_,
      .tick = tick_,
      .group = group_,
      .bar_ms = bar_ms_,
      .median_cell = cells_.median(),
      .mean_abs_delta = mean_abs_delta_,
      .swings = swings_,
      .max_cells = max_cells_,
  };
  return test_bar(bar, context, live);
}

void SignalDetector::track_levels(const FlowBar& bar, RowSpan span) {
  std::erase_if(open_levels_, [&](std::size_t index) {
    Signal& level = signals_[index];
    if (level.bar_t >= bar.t) {
      return false;
    }
    switch (level_change(level, bar, span, group_, tick_)) {
      case LevelChange::none: return false;
      case LevelChange::tested:
        ++level.tests;
        level.status = SignalStatus::tested;
        return false;
      case LevelChange::ended:
        level.status = level.kind == SignalKind::unfinished_auction || level.kind == SignalKind::naked_poc
                           ? SignalStatus::resolved
                           : SignalStatus::broken;
        level.end_t = bar.t;
        return true;
    }
    return false;
  });
}

void SignalDetector::confirm_pending(const FlowBar& bar) {
  const auto pending = std::exchange(pending_, {});
  if (!bar.close || pending.empty()) {
    return;
  }
  // Signals with one of these ids share the pending bar's time, so they sit at the end of the list.
  for (auto signal = signals_.rbegin(); signal != signals_.rend() && signal->bar_t >= pending_t_; ++signal) {
    if (signal->confirmed || std::ranges::find(pending, signal->id) == pending.end()) {
      continue;
    }
    const bool beyond = signal->side == SignalSide::bull ? *bar.close > signal->price_hi : *bar.close < signal->price_lo;
    if (beyond) {
      signal->confirmed = true;
      signal->strength = with_bonus(signal->strength, confirmation_bonus);
    }
  }
}

void SignalDetector::fold_statistics(const FlowBar& bar) {
  std::vector<double> totals;
  totals.reserve(bar.rows.size());
  double largest = 0;
  for (const auto& [row, sides] : bar.rows) {
    const double total = sides.first + sides.second;
    totals.push_back(total);
    largest = totals.size() == 1 ? total : std::max(largest, total);
  }
  const std::uint64_t bound = window();
  cells_.push(std::move(totals), bound);
  deltas_.push_back(std::abs(bar.delta));
  trim_front(deltas_, bound);
  // Summed afresh: a running sum keeps the rounding of values long gone, and a NaN for good.
  double delta_sum = 0;
  for (const double delta : deltas_) {
    delta_sum += delta;
  }
  mean_abs_delta_ = delta_sum / static_cast<double>(deltas_.size());
  max_cells_.push_back(largest);
  trim_front(max_cells_, bound);
  ++bars_seen_;
}

std::vector<Signal> detect_signals(std::span<const FlowBar> bars, std::span<const FlowBar> thin_bars,
                                   const SignalConfig& config, double tick, std::int64_t group, std::int64_t bar_ms) {
  SignalDetector detector(config, tick, group, bar_ms);
  detector.feed_bars(bars, thin_bars);
  return detector.take_signals();
}

}  // namespace kestrune::aggregate
