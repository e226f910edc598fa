/*
 * Reads the recorder's stretches and snapshots through a connection the caller supplies, reshapes
 * the stretches for the random picks, and passes a failed read on as its error text.
 */
#include "bt/commands/start_snapshots.hpp"

#include "bt/db/snapshots.hpp"

namespace kestrune::bt {

std::expected<SnapshotRanges, std::string> recorded_ranges(db::Connection& conn, std::span<const std::string> required) {
  auto recorded = db::load_snapshot_ranges(conn, db::snapshot_mask(required));
  if (!recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  SnapshotRanges out;
  for (auto& [symbol, ranges] : *recorded) {
    auto& kept = out[symbol];
    for (const auto& range : ranges) {
      kept.push_back({.start_ms = range.start_ts, .end_ms = range.end_ts});
    }
  }
  return out;
}

std::expected<bool, std::string> has_snapshot_near(db::Connection& conn, std::string_view symbol, std::int64_t start_ms) {
  auto found = db::load_snapshot_at(conn, symbol, start_ms, snapshot_near_ms);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  // Finding no snapshot is a plain false; only a failed read is an error.
  return found->has_value();
}

}  // namespace kestrune::bt
