// The small records an analyzer run hands its request function, history fetches and measurement, and the
// minute-aligned period a run covers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "aggregate/signal_config.hpp"
#include "analyzer/analyzer_run.hpp"
#include "analyzer/params.hpp"
#include "limits/limiter.hpp"

namespace kestrune::analyzer {

// [start, end): start is `days` before the run's start, end the run's start, both cut to whole minutes
// (start toward zero, end down).
struct RunPeriod {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const RunPeriod&) const = default;
};
RunPeriod run_period(std::int64_t run_start_ms, double days);

// One per run, shared by every request and job of it. The limiter paces every request and its clock times
// the pauses; the run state outlives the run task.
struct FetchContext {
  std::shared_ptr<limits::Limiter> limiter;
  AnalyzerRun& run;
  CancelFlag cancel;
  std::uint64_t trade_budget = 0;  // pages of aggregated trades for the whole run; 0: no limit
  std::atomic<std::uint64_t> trade_pages{0};
};

struct UniverseEntry {
  std::string symbol;
  double tick_size = 0;
  bool operator==(const UniverseEntry&) const = default;
};

struct Move {
  std::int64_t start = 0;  // open time of the bar the move starts on
  std::int64_t end = 0;    // open time of the bar that reached the threshold
  std::int64_t peak = 0;   // open time of the extreme bar
  double from = 0;         // the start bar's low (up) or high (down)
  double to = 0;           // the peak bar's high (up) or low (down)
  double pct = 0;          // (to / from - 1) x 100
  std::uint8_t dir = 0;    // 0 up, 1 down
  bool operator==(const Move&) const = default;
};

// Measured over the 30 minutes before t, as a move starting at t would be.
struct ControlWindow {
  std::string symbol;
  std::int64_t t = 0;
  bool operator==(const ControlWindow&) const = default;
};

// A move (t its start) or a control window (no move, t its start).
struct WindowItem {
  std::int64_t t = 0;
  std::optional<Move> move;
  bool operator==(const WindowItem&) const = default;
};

// One coin's work: its moves in move order, then its control windows.
struct SymbolJob {
  std::string symbol;
  double tick_size = 0;
  std::vector<WindowItem> items;
  bool operator==(const SymbolJob&) const = default;
};

// Built once after the scan, read-only afterwards.
struct RunContext {
  aggregate::SignalConfig signals;  // sig_cfg, or the detector's defaults
  Params params;
  boost::json::value unlocks;       // the unlock list reply
  bool has_unlocks = false;
  boost::json::value mcaps;         // null when unavailable
  std::int64_t period_end = 0;
};

}  // namespace kestrune::analyzer
