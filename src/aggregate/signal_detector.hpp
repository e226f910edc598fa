// The footprint signal detector over a stream of closed bars: it tracks the levels that earlier bars left,
// confirms the previous bar's absorptions, tests each bar once enough bars were seen, and keeps rolling statistics
// of the last bars. A fed detector is a plain value that can be kept to test the live bar later.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "aggregate/bars.hpp"
#include "aggregate/cell_window.hpp"
#include "aggregate/signal.hpp"
#include "aggregate/bar_signal_checks.hpp"
#include "aggregate/signal_config.hpp"

namespace kestrune::aggregate {

class SignalDetector {
 public:
  // A tick not above 0 (or NaN) is taken as 0.01, a group or bar length below 1 as 1.
  SignalDetector(SignalConfig config, double tick, std::int64_t group, std::int64_t bar_ms);

  // Both lists in ascending open time, merged; on equal times the full bar goes first. Thin bars only move the
  // swing window.
  void feed_bars(std::span<const FlowBar> bars, std::span<const FlowBar> thin_bars);
  void push_bar(const FlowBar& bar);
  void push_swing(const FlowBar& bar);

  // The signals of one bar against the statistics so far; changes nothing.
  std::vector<Signal> detect_bar(const FlowBar& bar, bool live) const;

  const std::vector<Signal>& signals() const { return signals_; }
  std::vector<Signal> take_signals() { return std::move(signals_); }
  std::uint64_t bars_seen() const { return bars_seen_; }
  double median_cell() const { return cells_.median(); }
  double mean_abs_delta() const { return mean_abs_delta_; }
  const SignalConfig& config() const { return config_; }

  // A level still active or tested, with what its tracking reads, in one small record: every bar visits them all.
  struct OpenLevel {
    double break_price = 0;  // stacked imbalances and absorptions break on a close beyond it
    std::int64_t row_lo = 0;
    std::int64_t row_hi = 0;
    std::int64_t bar_t = 0;
    std::size_t index = 0;  // in signals()
    SignalKind kind = SignalKind::stacked_imbalance;
    bool bull = false;
  };

 private:
  OpenLevel open_level(const Signal& signal, std::size_t index) const;
  void track_levels(const FlowBar& bar, RowSpan span);
  void confirm_pending(const FlowBar& bar);
  void fold_statistics(const FlowBar& bar);
  std::uint64_t window() const;
  BarCheckContext context() const;

  SignalConfig config_;
  double tick_;
  std::int64_t group_;
  std::int64_t bar_ms_;
  CellWindow cells_;
  std::deque<double> deltas_;
  double mean_abs_delta_ = 0;
  SortedWindow max_cells_;
  std::vector<double> totals_;  // scratch: the row totals of the bar being folded in
  std::deque<SwingPoint> swings_;
  std::vector<std::uint64_t> pending_;  // absorptions of the last bar
  std::int64_t pending_t_ = 0;
  std::vector<Signal> signals_;
  std::vector<OpenLevel> open_levels_;  // in the order found
  std::uint64_t bars_seen_ = 0;
};

// A whole range through a fresh detector: its signals in the order found.
std::vector<Signal> detect_signals(std::span<const FlowBar> bars, std::span<const FlowBar> thin_bars,
                                   const SignalConfig& config, double tick, std::int64_t group, std::int64_t bar_ms);

}  // namespace kestrune::aggregate
