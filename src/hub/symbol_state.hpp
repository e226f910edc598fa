// One watched symbol's live state behind one mutex: its flow store, and what its live trades leave for the
// tape and the flow event. Its own history epoch is read without the lock (history_epoch.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "aggregate/flow_state.hpp"
#include "aggregate/history_epoch.hpp"
#include "types/trade.hpp"

namespace kestrune::hub {

// Bounds of the per-symbol buffers of live trades.
inline constexpr std::size_t tape_capacity = 3000;
inline constexpr std::size_t flow_pending_capacity = 50000;

// `watch` tells this watch of the symbol from earlier ones. Holders of a handle may keep using it after the
// symbol was removed.
struct SymbolState {
  SymbolState(double tick, std::uint64_t watch) : flow(tick), epoch(watch) {}

  // With mutex held: keeps new live trades (in arrival order) in the tape and, when a view shows the symbol,
  // for the next flow event, and marks the symbol touched for it.
  void record_live(std::span<const types::Trade> trades, bool shown);

  std::mutex mutex;
  aggregate::FlowState flow;
  aggregate::SymbolEpoch epoch;
  // Under mutex: the last live trades, oldest first; those the flow event has not sent yet, the newest beyond
  // the bound dropped; whether live trades came since its last cycle; when the first live trade came.
  std::deque<types::Trade> tape;
  std::vector<types::Trade> flow_pending;
  bool flow_touched = false;
  std::optional<std::int64_t> live_start;
};

}  // namespace kestrune::hub
