// One watched symbol's live state, behind one mutex: its flow store, and what its live trades leave for the
// tape and the flow event. Its own history epoch is read without the lock (history_epoch.hpp).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "aggregate/flow_state.hpp"
#include "aggregate/history_epoch.hpp"
#include "types/trade.hpp"

namespace kestrune::hub {

// `watch` tells this watch of the symbol from earlier ones. Holders of a handle may keep using it after the
// symbol was removed.
struct SymbolState {
  SymbolState(double tick, std::uint64_t watch) : flow(tick), epoch(watch) {}
  std::mutex mutex;
  aggregate::FlowState flow;
  aggregate::SymbolEpoch epoch;
};

}  // namespace kestrune::hub
