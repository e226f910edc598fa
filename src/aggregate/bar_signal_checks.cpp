/*
 * Scores one bar against its context and appends a signal for each pattern found in its row
 * volumes, delta and prices. check_bar works out the row span, close row, swing and heaviest row
 * once, then hands them to the separate checks, which append to one shared list. Confluence comes
 * after them because it compares the bar's signals with each other, and the provisional flag is
 * set last. Volume thresholds scale with the context's median cell, mean absolute delta or maximum
 * cells, and nothing is kept between calls.
 */
#include "aggregate/bar_signal_checks.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "types/checked_math.hpp"
#include "types/price_rows.hpp"
#include "types/total_order.hpp"

namespace kestrune::aggregate {
namespace {

using types::sat_add;
using types::sat_sub;

using Rows = BarRows;

constexpr double exhaustion_floor_share = 0.1;  // of the threshold, so that an empty extreme row scores 10
constexpr std::int64_t confluence_rows = 2;

// Bar prices go through the same tick and group steps here, so that high, low and close can be
// compared with the rows of bar.rows.
std::int64_t price_row(double price, double tick, std::int64_t group) {
  return types::grouped_row(types::tick_row(price, tick), group);
}

// Whether the bar went beyond the earlier swing points. Both stay false when the bar has no high
// or low or there is too little history, so the checks that need a swing stay quiet.
struct Swing {
  bool new_high = false;
  bool new_low = false;
};

Swing swing_of(const FlowBar& bar, const BarCheckContext& context) {
  if (!bar.high || !bar.low) {
    return {};
  }
  const std::uint64_t lookback = std::max<std::uint64_t>(context.config.swing_lookback, 1);
  // Up to two points of the lookback may be missing, but at least one is needed: a lookback of 5
  // needs 3 points, a lookback of 2 or less needs 1. The comparison before the subtraction keeps
  // the unsigned value from wrapping.
  const std::uint64_t needed = std::max<std::uint64_t>(
      context.config.swing_lookback >= 2 ? context.config.swing_lookback - 2 : 0, 1);
  const std::int64_t reach = types::sat_mul(
      static_cast<std::int64_t>(std::min<std::uint64_t>(lookback, max_signal_bar_count)), context.bar_ms);
  const std::int64_t start = sat_sub(bar.t, reach);
  std::uint64_t seen = 0;
  double highest = -INFINITY;
  double lowest = INFINITY;
  // Walks from the newest point back and stops at the first one before the window, which relies on
  // context.swings being ascending by time. The bar itself and later points are skipped, so a bar
  // is never measured against its own high.
  for (auto point = context.swings.rbegin(); point != context.swings.rend(); ++point) {
    if (point->t >= bar.t) {
      continue;
    }
    if (point->t < start) {
      break;
    }
    ++seen;
    highest = std::max(highest, point->high);
    lowest = std::min(lowest, point->low);
  }
  if (seen < needed) {
    return {};
  }
  // Strict comparisons: a bar that only equals the earlier extreme makes no new swing.
  return {*bar.high > highest, *bar.low < lowest};
}

// Runs of consecutive imbalance rows of one side, each a stacked imbalance when long enough: the rows are walked
// once per side, so the bull runs come first, each side in ascending order.
void add_stacks(std::vector<Signal>& out, const FlowBar& bar, const BarCheckContext& context) {
  const auto& config = context.config;
  const double median = context.median_cell;
  const double min_cell = config.min_cell_mult * median;
  const auto& rows = bar.rows;
  const std::size_t count = rows.size();
  // A stack_min of 0 is raised to 1, because close_run would otherwise emit empty runs and divide
  // by zero.
  const std::uint64_t needed = std::max<std::uint32_t>(config.stack_min, 1);
  for (const SignalSide side : {SignalSide::bull, SignalSide::bear}) {
    const bool bull = side == SignalSide::bull;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    double vol = 0;
    std::uint64_t length = 0;
    const auto close_run = [&] {
      if (length >= needed) {
        // The divisor uses the needed length, not the actual one, so longer runs score higher:
        // with 3 rows needed and a median of 10, a volume of 90 gives 3, and 150 over five rows
        // gives 5.
        const double ratio = vol / (static_cast<double>(needed) * median);
        Signal signal = Signal::make(context.tick, context.group, SignalKind::stacked_imbalance, side, bar.t, lo, hi,
                                     vol, ratio);
        signal.strength = signal_strength(45, ratio);
        out.push_back(signal);
      }
      length = 0;
    };
    for (std::size_t index = 0; index < count; ++index) {
      const auto& [row, sides] = rows[index];
      const auto [sell, buy] = sides;
      bool imbalance = false;
      double volume = 0;
      if (bull) {
        // Buying is compared diagonally with the selling one row below, and selling further down
        // with the buying one row above. A neighbour absent from the bar counts as 0 and is lifted
        // to zero_floor: with imb_ratio 3 and zero_floor 1, a buy of 3 over an empty row passes if
        // it also reaches min_cell.
        const double below_sell =
            index > 0 && rows[index - 1].first + 1 == row ? rows[index - 1].second.first : 0;
        imbalance = buy >= min_cell && buy >= config.imb_ratio * std::max(below_sell, config.zero_floor);
        volume = buy;
      } else {
        const double above_buy =
            index + 1 < count && row + 1 == rows[index + 1].first ? rows[index + 1].second.second : 0;
        imbalance = sell >= min_cell && sell >= config.imb_ratio * std::max(above_buy, config.zero_floor);
        volume = sell;
      }
      if (!imbalance) {
        continue;
      }
      // Rows without an imbalance do not close the run themselves. The next imbalance row is then
      // no longer adjacent to hi, and neither is one after a hole, so the old run is closed there.
      if (length > 0 && hi + 1 == row) {
        hi = row;
        vol += volume;
        ++length;
        continue;
      }
      close_run();
      lo = hi = row;
      vol = 0;
      vol += volume;
      length = 1;
    }
    // The last run has no later row to close it. This also resets length before the other side's
    // walk.
    close_run();
  }
}

// The row of [first, last] with the largest volume of one side, the lowest on a tie; missing rows hold 0.
std::pair<std::int64_t, double> heaviest_row(const Rows& rows, std::int64_t first, std::int64_t last, bool buy) {
  // The strict comparison below keeps the lowest row on a tie, and a range without volume returns
  // its first row with 0.
  std::pair<std::int64_t, double> best{first, 0};
  for (auto row = rows.lower_bound(first); row != rows.end() && row->first <= last; ++row) {
    const double volume = buy ? row->second.second : row->second.first;
    if (volume > best.second) {
      best = {row->first, volume};
    }
  }
  return best;
}

void add_absorption(std::vector<Signal>& out, const FlowBar& bar, const BarCheckContext& context, RowSpan span,
                    std::int64_t close_row) {
  const auto& config = context.config;
  const std::int64_t rows = sat_add(sat_sub(span.hi_row, span.lo_row), 1);
  if (rows < 3) {
    return;
  }
  // The share is rounded up to whole rows: 10 rows at 0.25 give a band of 3, so the upper search
  // covers hi_row - 2 to hi_row. A share of 0 switches the check off.
  const auto band = types::saturating_cast<std::int64_t>(std::ceil(static_cast<double>(rows) * config.absorb_band));
  if (band <= 0) {
    return;
  }
  const double threshold = config.absorb_mult * context.median_cell;
  // Heavy buying near the high counts as bearish only if its row lies close enough to the extreme
  // and the bar closed at least absorb_reject_rows below it. The low is checked as the mirror
  // image with sell volume.
  const auto [top_row, top_vol] = heaviest_row(bar.rows, sat_add(sat_sub(span.hi_row, band), 1), span.hi_row, true);
  if (top_vol >= threshold && sat_sub(span.hi_row, top_row) <= config.absorb_max_progress_rows &&
      sat_sub(top_row, close_row) >= config.absorb_reject_rows) {
    out.push_back(Signal::make(context.tick, context.group, SignalKind::absorption, SignalSide::bear, bar.t, top_row,
                               top_row, top_vol, top_vol / threshold));
  }
  const auto [low_row, low_vol] = heaviest_row(bar.rows, span.lo_row, sat_sub(sat_add(span.lo_row, band), 1), false);
  if (low_vol >= threshold && sat_sub(low_row, span.lo_row) <= config.absorb_max_progress_rows &&
      sat_sub(close_row, low_row) >= config.absorb_reject_rows) {
    out.push_back(Signal::make(context.tick, context.group, SignalKind::absorption, SignalSide::bull, bar.t, low_row,
                               low_row, low_vol, low_vol / threshold));
  }
}

void add_divergence(std::vector<Signal>& out, const FlowBar& bar, const BarCheckContext& context, RowSpan span,
                    Swing swing) {
  if (!bar.open || !bar.close || !(context.mean_abs_delta > 0)) {
    return;
  }
  const double threshold = context.config.div_mult * context.mean_abs_delta;
  const double delta = bar.delta;
  const double body = *bar.close - *bar.open;
  // Only a body and a delta of opposite signs diverge, and a zero of either has no direction. The
  // negated comparison also drops a delta that is not a number.
  if (!(std::abs(delta) >= threshold) || body == 0 || delta == 0 || (body > 0) == (delta > 0)) {
    return;
  }
  const bool bull = body > 0;
  // The signal follows the body and sits at the extreme the bar moved away from: the low for a
  // rising bar with negative delta.
  const std::int64_t row = bull ? span.lo_row : span.hi_row;
  Signal signal = Signal::make(context.tick, context.group, SignalKind::delta_divergence,
                               bull ? SignalSide::bull : SignalSide::bear, bar.t, row, row, std::abs(delta),
                               std::abs(delta) / threshold);
  signal.strong = bull ? swing.new_low : swing.new_high;
  if (signal.strong) {
    signal.strength = with_bonus(signal.strength, 10);
  }
  out.push_back(signal);
}

// Builds a signal on a single row. The strength that Signal::make set is replaced by one from the
// caller's base, so a bonus must be added after this call.
Signal plain_signal(const BarCheckContext& context, SignalKind kind, SignalSide side, std::int64_t bar_t,
                    std::int64_t row, double vol, double ratio, double base, bool is_level) {
  Signal signal = Signal::make(context.tick, context.group, kind, side, bar_t, row, row, vol, ratio);
  signal.strength = signal_strength(base, ratio);
  signal.is_level = is_level;
  return signal;
}

void add_exhaustion(std::vector<Signal>& out, const FlowBar& bar, const BarCheckContext& context, RowSpan span,
                    Swing swing) {
  const double threshold = context.config.exhaust_frac * context.median_cell;
  auto add = [&](SignalSide side, std::int64_t row, double volume) {
    if (!(volume <= threshold)) {
      return;
    }
    // The ratio grows as the extreme row thins out, with a ceiling of 10: at a threshold of 20, a
    // volume of 5 gives 4 and a volume of 0 gives 20 / 2 = 10.
    const double ratio = threshold / std::max(volume, exhaustion_floor_share * threshold);
    Signal signal = plain_signal(context, SignalKind::exhaustion, side, bar.t, row, volume, ratio, 35, false);
    // Exhaustion is tested only at a new swing extreme, so each of its signals gets the bonus and
    // the strong mark that a divergence must earn.
    signal.strength = with_bonus(signal.strength, 10);
    signal.strong = true;
    out.push_back(signal);
  };
  if (swing.new_high) {
    // At the high only the buy volume counts, at the low only the sell volume. An extreme row that
    // the bar does not hold reads as 0 and therefore passes.
    add(SignalSide::bear, span.hi_row, bar.rows.buy_at(span.hi_row));
  }
  if (swing.new_low) {
    add(SignalSide::bull, span.lo_row, bar.rows.sell_at(span.lo_row));
  }
}

void add_unfinished(std::vector<Signal>& out, const FlowBar& bar, const BarCheckContext& context, RowSpan span) {
  // In a bar of one row the high and the low are the same row, which would give a signal for both
  // sides.
  if (!(span.hi_row > span.lo_row)) {
    return;
  }
  const double threshold = context.config.ua_min_frac * context.median_cell;
  for (const auto& [side, row] : {std::pair{SignalSide::bear, span.hi_row}, std::pair{SignalSide::bull, span.lo_row}}) {
    const double sell = bar.rows.sell_at(row);
    const double buy = bar.rows.buy_at(row);
    // Both sides must have traded at the extreme, and the smaller one is scored: sell 30 and buy
    // 12 at a threshold of 10 give volume 12 and ratio 1.2.
    if (sell >= threshold && buy >= threshold) {
      const double vol = std::min(sell, buy);
      out.push_back(plain_signal(context, SignalKind::unfinished_auction, side, bar.t, row, vol, vol / threshold, 25,
                                 true));
    }
  }
}

struct Poc {
  std::int64_t row = 0;
  double vol = 0;
};

// The row with the largest sell and buy total, the lowest on a tie because rows ascend and only a
// larger total replaces it. Empty only for a bar without rows.
std::optional<Poc> poc_of(const Rows& rows) {
  std::optional<Poc> poc;
  for (const auto& [row, sides] : rows) {
    const double total = sides.first + sides.second;
    if (!poc || total > poc->vol) {
      poc = Poc{row, total};
    }
  }
  return poc;
}

void add_trapped(std::vector<Signal>& out, const FlowBar& bar, const BarCheckContext& context, RowSpan span,
                 std::int64_t close_row, Poc poc) {
  if (!bar.open || !bar.close || !(span.hi_row > span.lo_row)) {
    return;
  }
  const double extent = static_cast<double>(span.hi_row) - static_cast<double>(span.lo_row);
  // Maps a row to 0 at the low and 1 at the high; the early return above keeps extent from being
  // 0. The clamp holds rows outside the high and low to the ends.
  auto position = [&](std::int64_t row) {
    return std::clamp((static_cast<double>(row) - static_cast<double>(span.lo_row)) / extent, 0.0, 1.0);
  };
  const double poc_pos = position(poc.row);
  const double close_pos = position(close_row);
  std::optional<SignalSide> side;
  // The heaviest row must lie in the outer quarter while the bar closes against it in the other
  // half. For rows 100 to 108, a heaviest row of 107 is at 0.875 and a close at 103 is at 0.375,
  // so a falling bar gives a bear signal.
  if (poc_pos >= 0.75 && *bar.close < *bar.open && close_pos <= 0.5) {
    side = SignalSide::bear;
  } else if (poc_pos <= 0.25 && *bar.close > *bar.open && close_pos >= 0.5) {
    side = SignalSide::bull;
  }
  if (side) {
    out.push_back(plain_signal(context, SignalKind::trapped_poc, *side, bar.t, poc.row, poc.vol,
                               poc.vol / context.median_cell, 35, false));
  }
}

void add_naked(std::vector<Signal>& out, const FlowBar& bar, const BarCheckContext& context, std::int64_t close_row,
               Poc poc) {
  // Must come before the size - 1 below, which would wrap on an empty list.
  if (context.max_cells.empty()) {
    return;
  }
  const auto& values = context.max_cells;
  const double share = std::clamp(context.config.naked_poc_pct, 0.0, 1.0);
  const auto last = values.size() - 1;
  // The quantile's position is rounded up: 11 values at a share of 0.75 give 7.5 and so index 8.
  // This is a quantile only if max_cells is sorted ascending, which the caller must see to.
  const auto index = std::min(types::saturating_cast<std::size_t>(std::ceil(static_cast<double>(last) * share)), last);
  const double quantile = values[index];
  if (quantile > 0 && poc.vol >= quantile) {
    const SignalSide side = poc.row >= close_row ? SignalSide::bear : SignalSide::bull;
    out.push_back(plain_signal(context, SignalKind::naked_poc, side, bar.t, poc.row, poc.vol, poc.vol / quantile, 20,
                               true));
  }
}

// Strengthens signals that have another of the same side but a different kind nearby. A signal
// gains the bonus once, however many partners it has.
void add_confluence(std::span<Signal> signals) {
  // At most a handful of signals per bar: a fixed set of marks.
  std::uint64_t marked = 0;
  constexpr std::size_t most_marked = 64;
  // Holds marks only for signals from index 64 on, so it stays empty for the usual short list.
  std::vector<bool> more(signals.size() > most_marked ? signals.size() : 0, false);
  const auto mark = [&](std::size_t index) {
    if (index < most_marked) {
      marked |= std::uint64_t{1} << index;
    } else {
      more[index] = true;
    }
  };
  const auto is_marked = [&](std::size_t index) {
    return index < most_marked ? (marked >> index & 1) != 0 : more[index];
  };
  for (std::size_t first = 0; first < signals.size(); ++first) {
    for (std::size_t second = 0; second < signals.size(); ++second) {
      const Signal& a = signals[first];
      const Signal& b = signals[second];
      if (a.side != b.side || a.kind == b.kind) {
        continue;
      }
      // The distance between two row ranges, zero or negative when they touch or overlap: 10 to 12
      // and 14 to 15 give 14 - 12 = 2, which still counts as near.
      const std::int64_t gap = sat_sub(std::max(a.row_lo, b.row_lo), std::min(a.row_hi, b.row_hi));
      if (gap <= confluence_rows) {
        mark(first);
        break;
      }
    }
  }
  for (std::size_t index = 0; index < signals.size(); ++index) {
    if (is_marked(index)) {
      signals[index].strength = with_bonus(signals[index].strength, 15);
    }
  }
}

}  // namespace

// The bar's own high and low take precedence; without both, the outermost traded rows stand in,
// which relies on BarRows being ascending.
std::optional<RowSpan> bar_row_span(double tick, std::int64_t group, const FlowBar& bar) {
  if (bar.high && bar.low) {
    return RowSpan{price_row(*bar.high, tick, group), price_row(*bar.low, tick, group)};
  }
  if (bar.rows.empty()) {
    return std::nullopt;
  }
  return RowSpan{bar.rows.rbegin()->first, bar.rows.begin()->first};
}

void check_bar(const FlowBar& bar, const BarCheckContext& context, bool live, std::vector<Signal>& out) {
  const auto span = bar_row_span(context.tick, context.group, bar);
  // The checks divide by the median cell, so it must be positive; the negated form also turns away
  // a value that is not a number.
  if (!(context.median_cell > 0) || bar.rows.empty() || !span) {
    return;
  }
  // The caller's list may already hold signals. Only those appended from here on are compared and
  // flagged.
  const std::size_t first = out.size();
  const bool has_hl = bar.high && bar.low;
  // Absorption, exhaustion and unfinished auctions read volumes near the extremes, so they are
  // skipped when high or low is missing or fallback_share is above one half.
  const bool trusted = has_hl && bar.fallback_share <= 0.5;
  // A plain value beside its flag: g++ 12 cannot see that an engaged optional's value is set.
  const bool has_close = bar.close.has_value();
  // The 0 is only a filler; the checks that take close_row run behind has_close.
  const std::int64_t close_row = has_close ? price_row(*bar.close, context.tick, context.group) : 0;
  const Swing swing = swing_of(bar, context);
  const auto poc = poc_of(bar.rows);

  add_stacks(out, bar, context);
  if (trusted && has_close) {
    add_absorption(out, bar, context, *span, close_row);
  }
  // Runs even without a high and low: the span then comes from the rows and swing is empty, so the
  // signal cannot become strong.
  add_divergence(out, bar, context, *span, swing);
  if (trusted) {
    add_exhaustion(out, bar, context, *span, swing);
    add_unfinished(out, bar, context, *span);
  }
  if (has_hl && has_close && poc) {
    add_trapped(out, bar, context, *span, close_row, *poc);
  }
  if (has_close && poc) {
    add_naked(out, bar, context, close_row, *poc);
  }
  // Taken only after the last push_back, since a growing vector may move its elements and leave
  // the span dangling.
  const auto found = std::span(out).subspan(first);
  add_confluence(found);
  for (auto& signal : found) {
    signal.provisional = live;
  }
}

std::vector<Signal> check_bar(const FlowBar& bar, const BarCheckContext& context, bool live) {
  std::vector<Signal> out;
  check_bar(bar, context, live, out);
  return out;
}

}  // namespace kestrune::aggregate
