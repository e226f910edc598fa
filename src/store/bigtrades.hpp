// The big-trades table: the trades of at least 50000 in notional value, kept apart so the big-trades view
// reads a small table. The writer fills it as it goes; a file without "bigtrades_v" gets it rebuilt once.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace SQLite {
class Database;
}

namespace kestrune::store {

// price × size at or above this is a big trade (exactly 50000 is big).
inline constexpr double big_trade_notional = 50000;

// Rows copied per transaction, so the writer waits at most one chunk for the write lock.
inline constexpr std::int64_t rebuild_chunk_rows = 50000;

// Empties the big-trades table and returns the last trades rowid to copy from. Runs before the writer starts:
// rows after that one are the writer's, which puts big trades in both tables itself.
std::expected<std::int64_t, std::string> begin_bigtrades_rebuild(SQLite::Database& db);

// Copies the big trades up to last_rowid in chunks on a connection of its own, then sets "bigtrades_v".
// Gives up quietly on any failure or when stop is set: the key stays absent and the next open starts again.
void rebuild_bigtrades(const std::filesystem::path& path, std::int64_t last_rowid, const std::atomic<bool>& stop,
                       std::int64_t chunk_rows = rebuild_chunk_rows);

}  // namespace kestrune::store
