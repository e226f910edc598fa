// The checks of one footprint bar against the detector's rolling statistics: stacked imbalances, absorption, delta
// divergence, exhaustion, unfinished auctions, trapped and naked points of control, then the confluence bonus.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "aggregate/bars.hpp"
#include "aggregate/signal.hpp"
#include "aggregate/signal_config.hpp"

namespace kestrune::aggregate {

struct SwingPoint {
  std::int64_t t = 0;
  double high = 0;
  double low = 0;
};

struct RowSpan {
  std::int64_t hi_row = 0;
  std::int64_t lo_row = 0;
  bool operator==(const RowSpan&) const = default;
};

// Rows of the bar's high and low, or of its outermost rows when it has no high and low; none without either.
std::optional<RowSpan> bar_row_span(double tick, std::int64_t group, const FlowBar& bar);

// What a bar is tested against: the statistics as they stood after the previous bar.
struct BarCheckContext {
  const SignalConfig& config;
  double tick = 0.01;
  std::int64_t group = 1;
  std::int64_t bar_ms = 1;
  double median_cell = 0;     // M
  double mean_abs_delta = 0;  // D
  const std::deque<SwingPoint>& swings;
  std::span<const double> max_cells;  // largest row total of each recent bar, ascending in IEEE total order
};

// Appends the bar's signals to out in the fixed order of the checks; live marks them provisional.
void check_bar(const FlowBar& bar, const BarCheckContext& context, bool live, std::vector<Signal>& out);
std::vector<Signal> check_bar(const FlowBar& bar, const BarCheckContext& context, bool live);

}  // namespace kestrune::aggregate
