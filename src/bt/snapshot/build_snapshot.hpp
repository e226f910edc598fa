// The market record a live screen would have shown at the replay cursor, rebuilt from the stored inputs with a
// note per value: the market fields first, then the valuation, the overlay of a recorded snapshot and the
// ratios derived from the final values. Pure: it reads only its argument and cannot fail.
#pragma once

#include <optional>
#include <span>

#include "bt/snapshot/snapshot_inputs.hpp"
#include "bt/snapshot/snapshot_result.hpp"

namespace kestrune::bt {

SnapshotResult build_snapshot(const SnapshotInputs& inputs);

// Wilder's RSI(14) of the closes, oldest first; none for fewer than 16.
std::optional<double> compute_rsi_14(std::span<const double> closes);
// The population deviation of the last 24 returns (of fewer with fewer closes) × sqrt(their count) × 100, in
// percent; none for fewer than 16 closes.
std::optional<double> compute_realized_vol(std::span<const double> closes);

}  // namespace kestrune::bt
