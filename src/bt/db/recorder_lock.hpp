// The lock that keeps two program instances sharing one replay database from recording at once: the setting
// "recorder_lock" = {"heartbeat_ms", "owner"}. A lock is fresh while now − heartbeat_ms is below the reader's
// threshold; a crashed instance's lock goes stale and is taken over. Reads and writes of a take or a heartbeat
// run in one write transaction, so two connections never both win.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::types {
class Clock;
}  // namespace kestrune::types

namespace kestrune::bt::db {

struct Connection;

inline constexpr std::string_view recorder_lock_setting = "recorder_lock";

struct RecorderLock {
  std::optional<std::string> owner;  // only when stored as a text
  std::int64_t heartbeat_ms = 0;     // 0 unless stored as an integer in range
};

// The stored lock; none when there is no row or it cannot be read.
std::optional<RecorderLock> stored_recorder_lock(Connection& conn);

// True when `owner` now holds the lock, written as {owner, now}: no lock, an unreadable one, its own, or one
// whose heartbeat is `threshold_ms` or more old. False while another owner's lock is fresh, and when the write
// (or the transaction) fails.
bool try_acquire_recorder_lock(Connection& conn, std::string_view owner, std::int64_t threshold_ms,
                               const types::Clock& wall);

// Renews the heartbeat only while `owner` holds the lock. False when the lock names another owner or is gone:
// this owner has lost it. A row that cannot be read is no loss: it answers true and writes nothing.
bool heartbeat_recorder_lock(Connection& conn, std::string_view owner, const types::Clock& wall);

// Deletes the lock only when `owner` holds it; errors are dropped.
void release_recorder_lock(Connection& conn, std::string_view owner);

}  // namespace kestrune::bt::db
