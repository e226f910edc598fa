// The footprint signal detector as it stood before its statistics became incremental and its rows flat: std::map
// rows, a median selected afresh across the window's bars, the largest-totals quantile selected on every bar. Kept
// only as the reference that the randomized comparison holds the detector to.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "aggregate/flow_state.hpp"
#include "aggregate/signal.hpp"
#include "aggregate/signal_config.hpp"
#include "types/checked_math.hpp"
#include "types/price_rows.hpp"
#include "types/total_order.hpp"

namespace kestrune::aggregate::reference {

// One bar as the checks read it. Prices may be absent: without both high and low, bar_row_span
// falls back to the outermost rows, and the checks that need a real price range are skipped. The
// ascending key order of rows matters, because add_stacks, poc_of and bar_row_span depend on it.
struct Bar {
  std::optional<double> open;
  std::optional<double> high;
  std::optional<double> low;
  std::optional<double> close;
  std::int64_t t = 0;
  std::map<std::int64_t, std::pair<double, double>> rows;  // row -> (sell, buy)
  double delta = 0;
  // Above 0.5 the bar loses the absorption, exhaustion and unfinished-auction checks in check_bar;
  // the other checks still run.
  double fallback_share = 0;
};

struct SwingPoint {
  std::int64_t t = 0;
  double high = 0;
  double low = 0;
};

// Both ends are inclusive, so 100 to 109 is 10 rows. The high row is declared first, which matters
// where the struct is filled by position.
struct RowSpan {
  std::int64_t hi_row = 0;
  std::int64_t lo_row = 0;
};

// What one check may read. It holds references into the detector and copies of its statistics, so
// it is built for a single call and must not outlive the detector or be reused after another push.
struct BarCheckContext {
  const SignalConfig& config;
  double tick = 0.01;
  std::int64_t group = 1;
  std::int64_t bar_ms = 1;
  double median_cell = 0;
  double mean_abs_delta = 0;
  const std::deque<SwingPoint>& swings;
  const std::deque<double>& max_cells;
};

// Median of all row totals over the last bars. Adding or dropping a whole bar is cheap because the
// bars stay separate, each sorted by itself, and select merges them only around the middle.
class CellWindow {
 public:
  void push(std::vector<double> totals, std::uint64_t capacity);
  double median() const { return median_; }

 private:
  // Needs rank < count_. The walk inside has no other stopping condition, so a larger rank would
  // run off an empty heap.
  double select(std::size_t rank) const;

  std::deque<std::vector<double>> bars_;
  // Sum of the sizes of the vectors in bars_; push adjusts it on both arrival and eviction.
  std::size_t count_ = 0;
  // Doubles as the starting pivot of the next select, since the median moves little from one bar
  // to the next.
  double median_ = 0;
};

// Carries the rolling statistics, the swing history and the signals found so far. Bars must arrive
// in time order: push_bar judges earlier signals against the new bar, checks that bar against
// statistics of the bars before it, then folds it in.
class SignalDetector {
 public:
  SignalDetector(SignalConfig config, double tick, std::int64_t group, std::int64_t bar_ms);
  void feed_bars(std::span<const Bar> bars, std::span<const Bar> thin_bars);
  void push_bar(const Bar& bar);
  void push_swing(const Bar& bar);
  std::vector<Signal> detect_bar(const Bar& bar, bool live) const;
  const std::vector<Signal>& signals() const { return signals_; }
  // Ends the detector's use for pushing bars: open_levels_ still holds positions in the list that
  // has been moved away.
  std::vector<Signal> take_signals() { return std::move(signals_); }
  std::uint64_t bars_seen() const { return bars_seen_; }
  double median_cell() const { return cells_.median(); }
  double mean_abs_delta() const { return mean_abs_delta_; }

 private:
  void track_levels(const Bar& bar, RowSpan span);
  void confirm_pending(const Bar& bar);
  void fold_statistics(const Bar& bar);
  std::uint64_t window() const;

  SignalConfig config_;
  double tick_;
  std::int64_t group_;
  std::int64_t bar_ms_;
  CellWindow cells_;
  // Absolute bar deltas, newest at the back, trimmed to window() entries.
  std::deque<double> deltas_;
  double mean_abs_delta_ = 0;
  // Largest row total of each folded bar, the sample from which add_naked takes its quantile.
  std::deque<double> max_cells_;
  // Must stay in time order, because swing_of walks it from the back and stops at the first point
  // that is too old.
  std::deque<SwingPoint> swings_;
  // Ids of the absorption signals from the latest bar, waiting for the next bar's close to confirm
  // them.
  std::vector<std::uint64_t> pending_;
  std::int64_t pending_t_ = 0;
  std::vector<Signal> signals_;
  // Positions in signals_ rather than pointers, since the vector may reallocate as it grows. A
  // position leaves this list once its level has ended.
  std::vector<std::size_t> open_levels_;
  std::uint64_t bars_seen_ = 0;
};

// --- rolling median ---



namespace {

// Sorting, binary search and both heaps share this one order; if they disagreed, select would
// count ranks wrongly.
constexpr types::TotalLess total_less;

struct Cursor {
  double value;
  std::size_t bar;
};

}  // namespace

// Takes ownership of one bar's totals, evicts the oldest bars beyond capacity and recomputes the
// median. An empty vector still takes up a place in the window.
inline void CellWindow::push(std::vector<double> totals, std::uint64_t capacity) {
  std::ranges::sort(totals, total_less);
  count_ += totals.size();
  bars_.push_back(std::move(totals));
  // A capacity of 0 counts as 1, so the bar just added survives.
  while (bars_.size() > std::max<std::uint64_t>(capacity, 1)) {
    count_ -= bars_.front().size();
    bars_.pop_front();
  }
  if (count_ == 0) {
    median_ = 0;
    return;
  }
  // Both middle ranks are selected before median_ is assigned, so both start from the same pivot.
  // With totals 1, 3, 5, 8 the ranks are 1 and 2 and the median is (3 + 5) / 2 = 4; with an odd
  // count the single middle value is enough.
  const double low = select((count_ - 1) / 2);
  median_ = count_ % 2 == 1 ? low : (low + select(count_ / 2)) / 2;
}

// The value of the given rank (0 = smallest): counts the values below the previous median, then steps one value
// at a time up or down from there, always taking the nearest value across all bars.
inline double CellWindow::select(std::size_t rank) const {
  // The pivot need not be present in the window. A poor one, such as the initial 0, costs more
  // steps but gives the same value.
  const double pivot = median_;
  std::vector<std::size_t> below(bars_.size());
  std::size_t rank_of_pivot = 0;
  for (std::size_t bar = 0; bar < bars_.size(); ++bar) {
    const auto& totals = bars_[bar];
    // Index of the first value not below the pivot, which is also the number of values below it in
    // this bar. With bars {1, 5} and {3, 8} and pivot 4 both entries are 1, so rank_of_pivot is 2.
    below[bar] = static_cast<std::size_t>(std::ranges::lower_bound(totals, pivot, total_less) - totals.begin());
    rank_of_pivot += below[bar];
  }
  std::vector<Cursor> heap;
  heap.reserve(bars_.size());
  // In the example above, rank 2 goes upwards from the candidates 5 and 8 and returns 5; rank 1
  // goes downwards from 1 and 3 and returns 3.
  if (rank >= rank_of_pivot) {
    // Upwards: a min-heap of the first value at or above the pivot in each bar.
    auto after = [](const Cursor& a, const Cursor& b) { return total_less(b.value, a.value); };
    for (std::size_t bar = 0; bar < bars_.size(); ++bar) {
      if (below[bar] < bars_[bar].size()) {
        heap.push_back({bars_[bar][below[bar]], bar});
      }
    }
    std::ranges::make_heap(heap, after);
    for (std::size_t current = rank_of_pivot;; ++current) {
      // pop_heap moves the nearest value to the back, where it can be read and then replaced by
      // the next value of the same bar. The heap thus holds at most one candidate per bar.
      std::ranges::pop_heap(heap, after);
      const Cursor next = heap.back();
      if (current == rank) {
        return next.value;
      }
      const std::size_t position = ++below[next.bar];
      if (position < bars_[next.bar].size()) {
        heap.back() = {bars_[next.bar][position], next.bar};
        std::ranges::push_heap(heap, after);
      } else {
        heap.pop_back();
      }
    }
  }
  // Downwards: a max-heap of the last value below the pivot in each bar.
  auto before = [](const Cursor& a, const Cursor& b) { return total_less(a.value, b.value); };
  for (std::size_t bar = 0; bar < bars_.size(); ++bar) {
    if (below[bar] > 0) {
      heap.push_back({bars_[bar][below[bar] - 1], bar});
    }
  }
  std::ranges::make_heap(heap, before);
  // Here rank < rank_of_pivot, so rank_of_pivot is at least 1 and the unsigned subtraction cannot
  // wrap.
  for (std::size_t current = rank_of_pivot - 1;; --current) {
    std::ranges::pop_heap(heap, before);
    const Cursor next = heap.back();
    if (current == rank) {
      return next.value;
    }
    // Going down, below is the number of values left in that bar up to and including the one just
    // taken, less one after the decrement; at 0 the bar has no more candidates.
    const std::size_t position = --below[next.bar];
    if (position > 0) {
      heap.back() = {bars_[next.bar][position - 1], next.bar};
      std::ranges::push_heap(heap, before);
    } else {
      heap.pop_back();
    }
  }
}


// --- one bar ---



namespace {

using types::sat_add;
using types::sat_sub;

using Rows = std::map<std::int64_t, std::pair<double, double>>;

constexpr double exhaustion_floor_share = 0.1;  // of the threshold, so that an empty extreme row scores 10
// Largest row gap at which two signals still support each other in add_confluence.
constexpr std::int64_t confluence_rows = 2;

std::int64_t price_row(double price, double tick, std::int64_t group) {
  return types::grouped_row(types::tick_row(price, tick), group);
}

double sell_at(const Rows& rows, std::int64_t row) {
  const auto found = rows.find(row);
  return found == rows.end() ? 0 : found->second.first;
}

double buy_at(const Rows& rows, std::int64_t row) {
  const auto found = rows.find(row);
  return found == rows.end() ? 0 : found->second.second;
}

struct Swing {
  bool new_high = false;
  bool new_low = false;
};

// Tells whether the bar goes strictly beyond the highs or lows of the recent swing points. An
// equal high is not a new high, and too little history yields neither flag.
Swing swing_of(const Bar& bar, const BarCheckContext& context) {
  if (!bar.high || !bar.low) {
    return {};
  }
  const std::uint64_t lookback = std::max<std::uint64_t>(context.config.swing_lookback, 1);
  // Up to two bars of the lookback may be missing: a lookback of 20 needs 18 points, while 0 to 3
  // need one. Testing for >= 2 first keeps the unsigned subtraction from wrapping.
  const std::uint64_t needed = std::max<std::uint64_t>(
      context.config.swing_lookback >= 2 ? context.config.swing_lookback - 2 : 0, 1);
  const std::int64_t reach = types::sat_mul(
      static_cast<std::int64_t>(std::min<std::uint64_t>(lookback, max_signal_bar_count)), context.bar_ms);
  // The window is measured in time, not in points. With a lookback of 5, bars of 60000 and bar.t
  // at 600000, points from 300000 up to just before 600000 count.
  const std::int64_t start = sat_sub(bar.t, reach);
  std::uint64_t seen = 0;
  double highest = -INFINITY;
  double lowest = INFINITY;
  for (auto point = context.swings.rbegin(); point != context.swings.rend(); ++point) {
    // Skips the bar's own point and later ones, so that a bar already pushed is not compared with
    // itself.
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
  return {*bar.high > highest, *bar.low < lowest};
}

// Runs of consecutive rows, each as (first row, last row).
std::vector<std::pair<std::int64_t, std::int64_t>> runs_of(const std::vector<std::int64_t>& rows) {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  for (const std::int64_t row : rows) {
    // Expects ascending rows: 3, 4, 5, 9 becomes (3, 5) and (9, 9).
    if (!runs.empty() && runs.back().second + 1 == row) {
      runs.back().second = row;
    } else {
      runs.emplace_back(row, row);
    }
  }
  return runs;
}

// Compares volumes diagonally: buying in a row against selling one row below, and selling against
// buying one row above. Runs of at least stack_min such rows become one signal spanning the run.
void add_stacks(std::vector<Signal>& out, const Bar& bar, const BarCheckContext& context) {
  const auto& config = context.config;
  const double median = context.median_cell;
  const double min_cell = config.min_cell_mult * median;
  std::vector<std::int64_t> buy_rows;
  std::vector<std::int64_t> sell_rows;
  for (auto row = bar.rows.begin(); row != bar.rows.end(); ++row) {
    const auto [sell, buy] = row->second;
    double below_sell = 0;
    if (row != bar.rows.begin()) {
      // The map leaves out rows without an entry, so the previous entry may lie further away. It
      // counts only when directly adjacent; otherwise the opposite volume is 0 and zero_floor
      // takes its place.
      if (const auto below = std::prev(row); below->first + 1 == row->first) {
        below_sell = below->second.first;
      }
    }
    double above_buy = 0;
    if (const auto above = std::next(row); above != bar.rows.end() && row->first + 1 == above->first) {
      above_buy = above->second.second;
    }
    if (buy >= min_cell && buy >= config.imb_ratio * std::max(below_sell, config.zero_floor)) {
      buy_rows.push_back(row->first);
    }
    if (sell >= min_cell && sell >= config.imb_ratio * std::max(above_buy, config.zero_floor)) {
      sell_rows.push_back(row->first);
    }
  }
  // A stack_min of 0 is treated as 1, which also keeps the divisor of the ratio above zero, given
  // the positive median that check_bar demands.
  const std::uint64_t needed = std::max<std::uint32_t>(config.stack_min, 1);
  for (const SignalSide side : {SignalSide::bull, SignalSide::bear}) {
    const bool bull = side == SignalSide::bull;
    for (const auto& [lo, hi] : runs_of(bull ? buy_rows : sell_rows)) {
      // Rows of a run are consecutive map keys, so its length is the count of its rows.
      const auto first = bar.rows.find(lo);
      const auto last = std::next(bar.rows.find(hi));
      double vol = 0;
      std::uint64_t length = 0;
      for (auto row = first; row != last; ++row) {
        vol += bull ? row->second.second : row->second.first;
        ++length;
      }
      if (length < needed) {
        continue;
      }
      // Average strength against a minimal stack of median cells. With needed 3, median 10 and
      // volumes 40, 50 and 30 the ratio is 120 / 30 = 4; longer runs score higher because the
      // divisor does not grow with them.
      const double ratio = vol / (static_cast<double>(needed) * median);
      Signal signal = Signal::make(context.tick, context.group, SignalKind::stacked_imbalance, side, bar.t, lo, hi,
                                   vol, ratio);
      signal.strength = signal_strength(45, ratio);
      out.push_back(signal);
    }
  }
}

// The row of [first, last] with the largest volume of one side, the lowest on a tie; missing rows hold 0.
std::pair<std::int64_t, double> heaviest_row(const Rows& rows, std::int64_t first, std::int64_t last, bool buy) {
  // If no row in the range has positive volume, this starting pair is the result.
  std::pair<std::int64_t, double> best{first, 0};
  for (auto row = rows.lower_bound(first); row != rows.end() && row->first <= last; ++row) {
    const double volume = buy ? row->second.second : row->second.first;
    if (volume > best.second) {
      best = {row->first, volume};
    }
  }
  return best;
}

// Looks for heavy volume near an extreme from which the close has retreated: buying at the top
// gives a bear signal, selling at the bottom a bull one. The two sides are tested independently,
// so one bar can yield both.
void add_absorption(std::vector<Signal>& out, const Bar& bar, const BarCheckContext& context, RowSpan span,
                    std::int64_t close_row) {
  const auto& config = context.config;
  const std::int64_t rows = sat_add(sat_sub(span.hi_row, span.lo_row), 1);
  if (rows < 3) {
    return;
  }
  // Rounded up, so a small positive share still covers one row. For 10 rows and absorb_band 0.25
  // the band is 3: with a span of 100 to 109, rows 107 to 109 at the top and 100 to 102 at the
  // bottom.
  const auto band = types::saturating_cast<std::int64_t>(std::ceil(static_cast<double>(rows) * config.absorb_band));
  if (band <= 0) {
    return;
  }
  const double threshold = config.absorb_mult * context.median_cell;
  const auto [top_row, top_vol] = heaviest_row(bar.rows, sat_add(sat_sub(span.hi_row, band), 1), span.hi_row, true);
  // Three conditions together: enough volume, a row close enough to the high, and a close at least
  // absorb_reject_rows below that row.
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

// Fires when the price body and the delta point in opposite directions and the delta is large
// against its recent mean. It works without high and low, but then swing is empty and the signal
// cannot be strong.
void add_divergence(std::vector<Signal>& out, const Bar& bar, const BarCheckContext& context, RowSpan span,
                    Swing swing) {
  if (!bar.open || !bar.close || !(context.mean_abs_delta > 0)) {
    return;
  }
  const double threshold = context.config.div_mult * context.mean_abs_delta;
  const double delta = bar.delta;
  const double body = *bar.close - *bar.open;
  // Written as a negated >= so that a NaN delta is rejected as well.
  if (!(std::abs(delta) >= threshold) || body == 0 || delta == 0 || (body > 0) == (delta > 0)) {
    return;
  }
  // The side follows the price, not the delta. A rising body with delta -300, a mean of 100 and
  // div_mult 2 gives a bull signal at the low row with ratio 300 / 200 = 1.5.
  const bool bull = body > 0;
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

// Builds a signal on a single row, then replaces the strength and is_level set by Signal::make
// with the caller's own base and flag.
Signal plain_signal(const BarCheckContext& context, SignalKind kind, SignalSide side, std::int64_t bar_t,
                    std::int64_t row, double vol, double ratio, double base, bool is_level) {
  Signal signal = Signal::make(context.tick, context.group, kind, side, bar_t, row, row, vol, ratio);
  signal.strength = signal_strength(base, ratio);
  signal.is_level = is_level;
  return signal;
}

// Looks for thin volume at the extreme row of a new swing: little buying at a new high is bear,
// little selling at a new low is bull. A bar that makes both can give both signals.
void add_exhaustion(std::vector<Signal>& out, const Bar& bar, const BarCheckContext& context, RowSpan span,
                    Swing swing) {
  const double threshold = context.config.exhaust_frac * context.median_cell;
  auto add = [&](SignalSide side, std::int64_t row, double volume) {
    if (!(volume <= threshold)) {
      return;
    }
    // Less volume means a higher ratio. With threshold 5, a volume of 2 gives 2.5; a volume of 0
    // is raised to 0.5 and gives 10 instead of dividing by zero.
    const double ratio = threshold / std::max(volume, exhaustion_floor_share * threshold);
    Signal signal = plain_signal(context, SignalKind::exhaustion, side, bar.t, row, volume, ratio, 35, false);
    // The swing bonus needs no condition here, since add is called only for a new high or a new
    // low.
    signal.strength = with_bonus(signal.strength, 10);
    signal.strong = true;
    out.push_back(signal);
  };
  if (swing.new_high) {
    add(SignalSide::bear, span.hi_row, buy_at(bar.rows, span.hi_row));
  }
  if (swing.new_low) {
    add(SignalSide::bull, span.lo_row, sell_at(bar.rows, span.lo_row));
  }
}

// Marks an extreme row where both sides still traded. A bar of a single row is left out, because
// its top and bottom would be the same row and produce opposing signals.
void add_unfinished(std::vector<Signal>& out, const Bar& bar, const BarCheckContext& context, RowSpan span) {
  if (!(span.hi_row > span.lo_row)) {
    return;
  }
  const double threshold = context.config.ua_min_frac * context.median_cell;
  for (const auto& [side, row] : {std::pair{SignalSide::bear, span.hi_row}, std::pair{SignalSide::bull, span.lo_row}}) {
    const double sell = sell_at(bar.rows, row);
    const double buy = buy_at(bar.rows, row);
    if (sell >= threshold && buy >= threshold) {
      // The weaker side sets the score: sell 30 and buy 50 against a threshold of 20 give volume
      // 30 and ratio 1.5.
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

// The row with the largest combined volume. The strict comparison over ascending rows keeps the
// lowest row on a tie; an empty map gives no value.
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

// Fires when the heaviest row sits in the outer quarter of the range and the bar closed away from
// it, in the other half or exactly at the middle.
void add_trapped(std::vector<Signal>& out, const Bar& bar, const BarCheckContext& context, RowSpan span,
                 std::int64_t close_row, Poc poc) {
  if (!bar.open || !bar.close || !(span.hi_row > span.lo_row)) {
    return;
  }
  // Subtracts as doubles, which cannot overflow as the integers could. The check above guarantees
  // hi_row > lo_row.
  const double extent = static_cast<double>(span.hi_row) - static_cast<double>(span.lo_row);
  auto position = [&](std::int64_t row) {
    // The span may come from high and low while the heaviest row comes from the map, so the row
    // can lie outside the span; the clamp brings it back. In a span of 100 to 108, row 107 is at
    // 0.875 and row 103 at 0.375.
    return std::clamp((static_cast<double>(row) - static_cast<double>(span.lo_row)) / extent, 0.0, 1.0);
  };
  const double poc_pos = position(poc.row);
  const double close_pos = position(close_row);
  std::optional<SignalSide> side;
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

// Compares the bar's heaviest row with a quantile of the largest totals of earlier bars. During
// push_bar the bar itself is not yet in max_cells, so it does not raise its own bar to clear.
void add_naked(std::vector<Signal>& out, const Bar& bar, const BarCheckContext& context, std::int64_t close_row,
               Poc poc) {
  if (context.max_cells.empty()) {
    return;
  }
  // Selection, not a sort: the window can hold up to stats_window bars.
  std::vector<double> values(context.max_cells.begin(), context.max_cells.end());
  const double share = std::clamp(context.config.naked_poc_pct, 0.0, 1.0);
  const auto last = values.size() - 1;
  // Rounded up to the next rank: 11 values and a share of 0.75 give ceil(7.5) = 8, the third
  // largest. The min keeps the index inside the vector.
  const auto index = std::min(types::saturating_cast<std::size_t>(std::ceil(static_cast<double>(last) * share)), last);
  const auto nth = values.begin() + static_cast<std::ptrdiff_t>(index);
  std::ranges::nth_element(values, nth, types::TotalLess{});
  const double quantile = *nth;
  if (quantile > 0 && poc.vol >= quantile) {
    // A heaviest row level with the close counts as bear.
    const SignalSide side = poc.row >= close_row ? SignalSide::bear : SignalSide::bull;
    out.push_back(plain_signal(context, SignalKind::naked_poc, side, bar.t, poc.row, poc.vol, poc.vol / quantile, 20,
                               true));
  }
}

// Strengthens signals that have a neighbour of another kind on the same side. Marking comes first
// and the bonus second, so a signal gets the bonus once, however many neighbours it has.
void add_confluence(std::vector<Signal>& signals) {
  std::vector<bool> marked(signals.size(), false);
  for (std::size_t first = 0; first < signals.size(); ++first) {
    for (std::size_t second = 0; second < signals.size(); ++second) {
      const Signal& a = signals[first];
      const Signal& b = signals[second];
      if (a.side != b.side || a.kind == b.kind) {
        continue;
      }
      // Zero or negative when the ranges touch or overlap. Rows 10 to 12 and row 14 are 14 - 12 =
      // 2 apart and still count; row 15 would not.
      const std::int64_t gap = sat_sub(std::max(a.row_lo, b.row_lo), std::min(a.row_hi, b.row_hi));
      if (gap <= confluence_rows) {
        marked[first] = true;
        break;
      }
    }
  }
  for (std::size_t index = 0; index < signals.size(); ++index) {
    if (marked[index]) {
      signals[index].strength = with_bonus(signals[index].strength, 15);
    }
  }
}

}  // namespace

// High and low win over the rows when both are present. With neither a price range nor rows there
// is no span, and callers have to handle the empty result.
inline std::optional<RowSpan> bar_row_span(double tick, std::int64_t group, const Bar& bar) {
  if (bar.high && bar.low) {
    return RowSpan{price_row(*bar.high, tick, group), price_row(*bar.low, tick, group)};
  }
  if (bar.rows.empty()) {
    return std::nullopt;
  }
  return RowSpan{bar.rows.rbegin()->first, bar.rows.begin()->first};
}

// Runs the checks that the bar's data allow and returns their signals without changing any state.
inline std::vector<Signal> check_bar(const Bar& bar, const BarCheckContext& context, bool live) {
  std::vector<Signal> out;
  const auto span = bar_row_span(context.tick, context.group, bar);
  // Until a positive median exists nothing is reported. Several checks divide by the median or a
  // multiple of it, so they depend on this gate.
  if (!(context.median_cell > 0) || bar.rows.empty() || !span) {
    return out;
  }
  const bool has_hl = bar.high && bar.low;
  const bool trusted = has_hl && bar.fallback_share <= 0.5;
  const std::optional<std::int64_t> close_row =
      bar.close ? std::optional(price_row(*bar.close, context.tick, context.group)) : std::nullopt;
  const Swing swing = swing_of(bar, context);
  const auto poc = poc_of(bar.rows);

  add_stacks(out, bar, context);
  if (trusted && close_row) {
    add_absorption(out, bar, context, *span, *close_row);
  }
  add_divergence(out, bar, context, *span, swing);
  if (trusted) {
    add_exhaustion(out, bar, context, *span, swing);
    add_unfinished(out, bar, context, *span);
  }
  if (has_hl && close_row && poc) {
    add_trapped(out, bar, context, *span, *close_row, *poc);
  }
  if (close_row && poc) {
    add_naked(out, bar, context, *close_row, *poc);
  }
  // Must follow all the checks, because it compares every signal of the bar with the others.
  add_confluence(out);
  for (auto& signal : out) {
    signal.provisional = live;
  }
  return out;
}


// --- the stream ---



namespace {

constexpr double default_tick = 0.01;
constexpr std::uint64_t swing_lookbacks_kept = 4;
constexpr std::uint8_t confirmation_bonus = 20;

template <class T>
void trim_front(std::deque<T>& ring, std::uint64_t bound) {
  // Drops from the front, so the newest values remain.
  while (ring.size() > bound) {
    ring.pop_front();
  }
}

enum class LevelChange { none, tested, ended };

// Judges one open level against one later bar. The order within a case matters: a bar that both
// touches a zone and closes through it ends the level instead of counting as a test.
LevelChange level_change(const Signal& level, const Bar& bar, RowSpan span, std::int64_t group, double tick) {
  const bool bull = level.side == SignalSide::bull;
  const auto& close = bar.close;
  switch (level.kind) {
    case SignalKind::stacked_imbalance:
      if (close && (bull ? *close < level.price_lo : *close > level.price_hi)) {
        return LevelChange::ended;
      }
      // A bull zone is touched from above once the bar's low reaches its top row, a bear zone from
      // below once the high reaches its bottom row.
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
      // Ends only when price goes past the extreme row; merely reaching it again changes nothing.
      return (bull ? span.lo_row < level.row_lo : span.hi_row > level.row_hi) ? LevelChange::ended
                                                                             : LevelChange::none;
    case SignalKind::naked_poc:
      // A single visit to the row ends this level, from whichever side the price came.
      return span.lo_row <= level.row_lo && level.row_lo <= span.hi_row ? LevelChange::ended : LevelChange::none;
    default: return LevelChange::none;
  }
}

}  // namespace

inline SignalDetector::SignalDetector(SignalConfig config, double tick, std::int64_t group, std::int64_t bar_ms)
    : config_(config),
      tick_(tick > 0 ? tick : default_tick),
      group_(std::max<std::int64_t>(group, 1)),
      bar_ms_(std::max<std::int64_t>(bar_ms, 1)) {}

inline std::uint64_t SignalDetector::window() const {
  // At least 1, so that trimming leaves the value just pushed and fold_statistics does not divide
  // by an empty count.
  return std::clamp<std::uint64_t>(config_.stats_window, 1, max_signal_bar_count);
}

// Merges two lists, each sorted by time, so that swings_ stays in time order. Thin bars add swing
// points but are not checked for signals and do not enter the statistics.
inline void SignalDetector::feed_bars(std::span<const Bar> bars, std::span<const Bar> thin_bars) {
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

// The order of steps is the contract: earlier levels and pending signals are judged before this
// bar adds its own, and detection runs before fold_statistics so that the bar is not measured
// against itself.
inline void SignalDetector::push_bar(const Bar& bar) {
  const auto span = bar_row_span(tick_, group_, bar);
  if (!span) {
    // A bar without a span still uses up the one chance of confirmation.
    pending_.clear();
    push_swing(bar);
    return;
  }
  track_levels(bar, *span);
  confirm_pending(bar);
  if (!bar.rows.empty()) {
    // bars_seen_ counts bars that had rows, so bars without them do not shorten the warmup.
    if (bars_seen_ >= config_.min_warmup) {
      auto found = detect_bar(bar, /*live=*/false);
      for (const auto& signal : found) {
        if (signal.kind == SignalKind::absorption) {
          pending_.push_back(signal.id);
          pending_t_ = signal.bar_t;
        }
        if (signal.is_level) {
          // Taken before the push_back below, so the size is the position this signal is about to
          // get.
          open_levels_.push_back(signals_.size());
        }
        signals_.push_back(signal);
      }
    }
    fold_statistics(bar);
  }
  push_swing(bar);
}

inline void SignalDetector::push_swing(const Bar& bar) {
  if (!bar.high || !bar.low) {
    return;
  }
  swings_.push_back({bar.t, *bar.high, *bar.low});
  const std::uint64_t lookback = std::clamp<std::uint64_t>(config_.swing_lookback, 1, max_signal_bar_count);
  // Keeps more than the statistics window: with a window of 100 and a lookback of 20, 100 + 4 * 20
  // = 180 points.
  trim_front(swings_, window() + swing_lookbacks_kept * lookback);
}

// Const, so an unfinished bar can be checked repeatedly without touching levels, pending signals
// or statistics. The warmup test is in push_bar, not here.
inline std::vector<Signal> SignalDetector::detect_bar(const Bar& bar, bool live) const {
  const BarCheckContext context{
      .config = config_,
      .tick = tick_,
      .group = group_,
      .bar_ms = bar_ms_,
      .median_cell = cells_.median(),
      .mean_abs_delta = mean_abs_delta_,
      .swings = swings_,
      .max_cells = max_cells_,
  };
  return check_bar(bar, context, live);
}

// Updates open levels in place in signals_ and removes the ended ones from open_levels_. The
// signals themselves stay in the list with their final status.
inline void SignalDetector::track_levels(const Bar& bar, RowSpan span) {
  std::erase_if(open_levels_, [&](std::size_t index) {
    Signal& level = signals_[index];
    // A level is judged by later bars only, not by the bar that created it.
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
        // Single-visit kinds count as resolved when price reaches their goal; zones count as
        // broken when a close goes through them.
        level.status = level.kind == SignalKind::unfinished_auction || level.kind == SignalKind::naked_poc
                           ? SignalStatus::resolved
                           : SignalStatus::broken;
        level.end_t = bar.t;
        return true;
    }
    return false;
  });
}

// Gives the absorption signals of the preceding bar their bonus if this bar closes beyond their
// zone.
inline void SignalDetector::confirm_pending(const Bar& bar) {
  // Empties pending_ before any return, so a missing close also ends the wait.
  const auto pending = std::exchange(pending_, {});
  if (!bar.close || pending.empty()) {
    return;
  }
  // Signals with one of these ids share the pending bar's time, so they sit at the end of the list.
  for (auto signal = signals_.rbegin(); signal != signals_.rend() && signal->bar_t >= pending_t_; ++signal) {
    if (signal->confirmed || std::ranges::find(pending, signal->id) == pending.end()) {
      continue;
    }
    // A bear zone with a lower edge of 9.75 is confirmed by a close of 9.5; a close exactly on the
    // edge is not enough.
    const bool beyond = signal->side == SignalSide::bull ? *bar.close > signal->price_hi : *bar.close < signal->price_lo;
    if (beyond) {
      signal->confirmed = true;
      signal->strength = with_bonus(signal->strength, confirmation_bonus);
    }
  }
}

// Adds a bar's row totals, absolute delta and largest total to the three windows. push_bar calls
// it only for bars with rows, so largest comes from a real row.
inline void SignalDetector::fold_statistics(const Bar& bar) {
  std::vector<double> totals;
  totals.reserve(bar.rows.size());
  double largest = 0;
  for (const auto& [row, sides] : bar.rows) {
    const double total = sides.first + sides.second;
    totals.push_back(total);
    // The first total is taken as it is, so the initial 0 does not take part in the comparison.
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
  // Counts bars ever folded, not those still in the window; push_bar compares it with min_warmup.
  ++bars_seen_;
}

// Runs a complete history through a new detector. Both lists must be sorted by time, as feed_bars
// expects.
inline std::vector<Signal> detect_signals(std::span<const Bar> bars, std::span<const Bar> thin_bars,
                                   const SignalConfig& config, double tick, std::int64_t group, std::int64_t bar_ms) {
  SignalDetector detector(config, tick, group, bar_ms);
  detector.feed_bars(bars, thin_bars);
  return detector.take_signals();
}


}  // namespace kestrune::aggregate::reference
