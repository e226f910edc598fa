// What a small-cap start asks of the recorder's snapshots: the stretches recorded with every data group the
// trader requires, and whether one lies just before a picked start.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "bt/commands/start_picks.hpp"

namespace kestrune::bt {

namespace db {
struct Connection;
}  // namespace db

// A snapshot this close before a start stands for the market at the start.
inline constexpr std::int64_t snapshot_near_ms = 900'000;

std::expected<SnapshotRanges, std::string> recorded_ranges(db::Connection& conn, std::span<const std::string> required);
std::expected<bool, std::string> has_snapshot_near(db::Connection& conn, std::string_view symbol, std::int64_t start_ms);

}  // namespace kestrune::bt
