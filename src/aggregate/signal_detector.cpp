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

}  // namespace

// Where each kind of level breaks or resolves; stacked imbalances and absorptions break on a close beyond a price,
// an absorption zone only on a close more than one full row beyond it.
SignalDetector::OpenLevel SignalDetector::open_level(const Signal& signal, std::size_t index) const {
  const bool bull = signal.side == SignalSide::bull;
  double break_price = 0;
  if (signal.kind == SignalKind::stacked_imbalance) {
    break_price = bull ? signal.price_lo : signal.price_hi;
  } else if (signal.kind == SignalKind::absorption) {
    break_price = bull ? row_price_lo(types::sat_sub(signal.row_lo, 1), group_, tick_)
                       : row_price_hi(types::sat_add(signal.row_hi, 1), group_, tick_);
  }
  return OpenLevel{.break_price = break_price, .row_lo = signal.row_lo, .row_hi = signal.row_hi,
                   .bar_t = signal.bar_t, .index = index, .kind = signal.kind, .bull = bull};
}

namespace {

LevelChange level_change(const SignalDetector::OpenLevel& level, const FlowBar& bar, RowSpan span) {
  const auto& close = bar.close;
  switch (level.kind) {
    case SignalKind::stacked_imbalance:
    case SignalKind::absorption:
      if (close && (level.bull ? *close < level.break_price : *close > level.break_price)) {
        return LevelChange::ended;
      }
      return (level.bull ? span.lo_row <= level.row_hi : span.hi_row >= level.row_lo) ? LevelChange::tested
                                                                                     : LevelChange::none;
    case SignalKind::unfinished_auction:
      return (level.bull ? span.lo_row < level.row_lo : span.hi_row > level.row_hi) ? LevelChange::ended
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
      const std::size_t first = signals_.size();
      check_bar(bar, context(), /*live=*/false, signals_);
      for (std::size_t index = first; index < signals_.size(); ++index) {
        const Signal& signal = signals_[index];
        if (signal.kind == SignalKind::absorption) {
          pending_.push_back(signal.id);
          pending_t_ = signal.bar_t;
        }
        if (signal.is_level) {
          open_levels_.push_back(open_level(signal, index));
        }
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

BarCheckContext SignalDetector::context() const {
  return BarCheckContext{
      .config = config_,
      .tick = tick_,
      .group = group_,
      .bar_ms = bar_ms_,
      .median_cell = cells_.median(),
      .mean_abs_delta = mean_abs_delta_,
      .swings = swings_,
      .max_cells = max_cells_.sorted(),
  };
}

std::vector<Signal> SignalDetector::detect_bar(const FlowBar& bar, bool live) const {
  return check_bar(bar, context(), live);
}

void SignalDetector::track_levels(const FlowBar& bar, RowSpan span) {
  std::erase_if(open_levels_, [&](const OpenLevel& open) {
    if (open.bar_t >= bar.t) {
      return false;
    }
    switch (level_change(open, bar, span)) {
      case LevelChange::none: return false;
      case LevelChange::tested: {
        Signal& level = signals_[open.index];
        ++level.tests;
        level.status = SignalStatus::tested;
        return false;
      }
      case LevelChange::ended: {
        Signal& level = signals_[open.index];
        level.status = level.kind == SignalKind::unfinished_auction || level.kind == SignalKind::naked_poc
                           ? SignalStatus::resolved
                           : SignalStatus::broken;
        level.end_t = bar.t;
        return true;
      }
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
  totals_.clear();
  double largest = 0;
  for (const auto& [row, sides] : bar.rows) {
    const double total = sides.first + sides.second;
    totals_.push_back(total);
    largest = totals_.size() == 1 ? total : std::max(largest, total);
  }
  const std::uint64_t bound = window();
  cells_.push(totals_, bound);
  deltas_.push_back(std::abs(bar.delta));
  trim_front(deltas_, bound);
  // Summed afresh: a running sum keeps the rounding of values long gone, and a NaN for good.
  double delta_sum = 0;
  for (const double delta : deltas_) {
    delta_sum += delta;
  }
  mean_abs_delta_ = delta_sum / static_cast<double>(deltas_.size());
  max_cells_.push(largest, bound);
  ++bars_seen_;
}

std::vector<Signal> detect_signals(std::span<const FlowBar> bars, std::span<const FlowBar> thin_bars,
                                   const SignalConfig& config, double tick, std::int64_t group, std::int64_t bar_ms) {
  SignalDetector detector(config, tick, group, bar_ms);
  detector.feed_bars(bars, thin_bars);
  return detector.take_signals();
}

}  // namespace kestrune::aggregate
