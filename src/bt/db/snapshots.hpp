// The recorder's market snapshots: one record per coin and instant, kept compact (a version byte and the zlib
// stream of the 31 measured values), with the time ranges over which a coin was recorded without a pause of more
// than 20 minutes. Every operation runs on the connection its caller holds.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bt/data.hpp"

namespace kestrune::bt::db {

struct Connection;

// Which data groups a snapshot holds: a group counts when its fields are present, finite or not.
using SnapshotMask = std::int64_t;
inline constexpr SnapshotMask snapshot_ls = 1;     // the global ratio and a top-trader ratio
inline constexpr SnapshotMask snapshot_oi = 2;     // open interest in dollars and its 24-hour change
inline constexpr SnapshotMask snapshot_taker = 4;  // the taker buy/sell ratio
inline constexpr SnapshotMask snapshot_mcap = 8;   // the market capitalisation

SnapshotMask snapshot_mask_of(const Data& data);
// "ls", "oi", "taker" and "mcap" by their exact names; any other name adds nothing.
SnapshotMask snapshot_mask(std::span<const std::string> names);

// Longer than this between two snapshots of a coin starts a new range.
inline constexpr std::int64_t snapshot_range_gap_ms = 1'200'000;

// 0x01, then the zlib stream (level 9) of the compact snapshot array.
std::string encode_snapshot(const Data& data);
// The encoded form, or else the record's own JSON text in either form. A stream that ends early is "incomplete
// deflate stream", any other bad stream "corrupt deflate stream".
std::expected<Data, std::string> decode_snapshot(std::string_view bytes);

struct SnapshotStats {
  std::int64_t snapshots = 0;
  std::int64_t coins = 0;
  std::optional<std::int64_t> first_ts;  // none while the table is empty
  std::optional<std::int64_t> last_ts;

  std::string to_json() const;  // keys in the order declared
  bool operator==(const SnapshotStats&) const = default;
};

struct Snapshot {
  std::int64_t ts = 0;
  Data data;
  bool operator==(const Snapshot&) const = default;
};

// Both ends are snapshot times, both inclusive.
struct SnapshotRange {
  std::int64_t start_ts = 0;
  std::int64_t end_ts = 0;
  bool operator==(const SnapshotRange&) const = default;
};

// Stores (or replaces) the snapshot and extends the latest range of its mask that ends at most 20 minutes before
// it, else starts a range of one instant; all or nothing.
std::expected<void, std::string> store_snapshot(Connection& conn, std::string_view symbol, std::int64_t ts,
                                                const Data& data);
// Drops what lies before the cutoff; a range across it then starts at the cutoff. Of the ranges of one coin and
// mask that hold the cutoff only the one ending last is kept, since the others lie inside it from there on.
std::expected<void, std::string> prune_snapshots(Connection& conn, std::int64_t cutoff);
std::expected<SnapshotStats, std::string> snapshot_stats(Connection& conn);
// The newest snapshot of the symbol in [t - max_age, t]; a row that does not decode is the error.
std::expected<std::optional<Snapshot>, std::string> load_snapshot_at(Connection& conn, std::string_view symbol,
                                                                    std::int64_t t, std::int64_t max_age);
// Per symbol, in start order, its ranges of every mask that holds all wanted groups, joined where they lie at
// most 20 minutes apart.
std::expected<std::map<std::string, std::vector<SnapshotRange>>, std::string> load_snapshot_ranges(
    Connection& conn, SnapshotMask wanted);

}  // namespace kestrune::bt::db
