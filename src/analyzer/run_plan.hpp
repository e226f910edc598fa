// What a run decides between its scan and its measurement, and how it orders what it stores: the moves found
// by start and symbol, the control windows drawn from the coins with moves and cut to the quota, the per-coin
// jobs smallest first, and the move documents by start and symbol. Pure and deterministic for one run id.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/run_records.hpp"

namespace kestrune::analyzer {

// One move of the scan with its coin.
struct ScanMove {
  std::string symbol;
  double tick_size = 0;
  Move move;
  bool operator==(const ScanMove&) const = default;
};

// Every scanned coin's moves, also the coins without any.
using SymbolMoves = std::map<std::string, std::vector<Move>, std::less<>>;

inline constexpr std::size_t max_control_windows = 40;

// By start, then symbol bytes; stable, so an up and a down move of one coin keep their order.
void sort_scan_moves(std::vector<ScanMove>& moves);

// min(moves, 40) windows: ceil(quota / coins) drawn per coin with moves, in first-appearance order, from an hour
// after the period's start to its end, clear of that coin's moves; then ordered by pool_key and cut to the quota.
std::vector<ControlWindow> pick_control_windows(std::span<const ScanMove> moves, const SymbolMoves& symbol_moves,
                                                std::string_view run_id, RunPeriod period, std::int64_t window_ms);

// One job per coin: its moves in move order, then its control windows in their order; the jobs by item count,
// then symbol. A control window of a coin that is not in the universe is dropped.
std::vector<SymbolJob> build_symbol_jobs(std::span<const ScanMove> moves, std::span<const ControlWindow> controls,
                                         std::span<const UniverseEntry> universe);

// A move's stored document as text, with what the run's summary counts of it.
struct MoveDocument {
  std::int64_t start = 0;
  std::string symbol;
  bool up = false;
  bool footprint_ok = false;  // its footprint status is "ok" or "truncated"
  std::string text;
};

// By start, then symbol bytes; stable.
void sort_move_documents(std::vector<MoveDocument>& documents);

}  // namespace kestrune::analyzer
