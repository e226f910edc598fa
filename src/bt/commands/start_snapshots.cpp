#include "bt/commands/start_snapshots.hpp"

namespace kestrune::bt {

// Until the snapshot store exists nothing is recorded, so only the windows the exchanges serve are drawn.
std::expected<SnapshotRanges, std::string> recorded_ranges(db::Connection&, std::span<const std::string>) {
  return SnapshotRanges{};
}

std::expected<bool, std::string> has_snapshot_near(db::Connection&, std::string_view, std::int64_t) { return false; }

}  // namespace kestrune::bt
