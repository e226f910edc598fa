/*
 * Keeps an owner name and a heartbeat time in one settings row, and relies on SQLite's write lock
 * to make checking and changing that row one step. Taking and renewing both go through
 * in_write_transaction but differ in their fallback: a take that cannot be completed counts as
 * refused, a heartbeat that cannot be completed does not count as a loss. A heartbeat only renews,
 * so a successful take has to come first.
 */
#include "bt/db/recorder_lock.hpp"

#include <SQLiteCpp/Database.h>

#include <boost/json/object.hpp>

#include "bt/db/guard.hpp"
#include "bt/db/settings.hpp"
#include "types/checked_math.hpp"
#include "types/clock.hpp"

namespace kestrune::bt::db {
namespace {

// A value of another shape keeps the defaults: no owner, and heartbeat 0, which makes its age the
// whole clock value.
RecorderLock lock_of(const boost::json::value& value) {
  RecorderLock lock;
  const auto* object = value.if_object();
  if (object == nullptr) {
    return lock;
  }
  if (const auto* owner = object->if_contains("owner"); owner != nullptr && owner->is_string()) {
    lock.owner = std::string(owner->get_string());
  }
  if (const auto* heartbeat = object->if_contains("heartbeat_ms"); heartbeat != nullptr && heartbeat->is_int64()) {
    lock.heartbeat_ms = heartbeat->get_int64();
  }
  return lock;
}

bool write_lock(Connection& conn, std::string_view owner, const types::Clock& wall) {
  const boost::json::object lock{{"heartbeat_ms", wall.now_ms()}, {"owner", owner}};
  return set_setting(conn, recorder_lock_setting, lock).has_value();
}

// The body's answer when it and the commit succeed; `otherwise` when the transaction cannot begin or commit.
template <class Body>
bool in_write_transaction(Connection& conn, bool otherwise, Body body) {
  auto answer = guarded(conn, [&] {
    // IMMEDIATE takes the write lock before the body reads the row, so no other connection can
    // change it between the check and the write. in_transaction begins deferred, which would allow
    // that.
    conn.db().exec("BEGIN IMMEDIATE");
    bool result = false;
    try {
      result = body();
      conn.db().exec("COMMIT");
    } catch (...) {
      conn.db().tryExec("ROLLBACK");
      throw;
    }
    return result;
  });
  return answer.value_or(otherwise);
}

}  // namespace

std::optional<RecorderLock> stored_recorder_lock(Connection& conn) {
  auto stored = get_setting(conn, recorder_lock_setting);
  if (!stored || !*stored) {
    return std::nullopt;
  }
  return lock_of(**stored);
}

bool try_acquire_recorder_lock(Connection& conn, std::string_view owner, std::int64_t threshold_ms,
                               const types::Clock& wall) {
  return in_write_transaction(conn, false, [&] {
    if (const auto lock = stored_recorder_lock(conn)) {
      const auto age = types::sat_sub(wall.now_ms(), lock->heartbeat_ms);
      // With a threshold of 30000 and a heartbeat at 100000, another owner is refused at 120000
      // (age 20000) and wins at 130000 (age 30000). The same owner passes at any age.
      if (lock->owner != owner && age < threshold_ms) {
        return false;
      }
    }
    return write_lock(conn, owner, wall);
  });
}

bool heartbeat_recorder_lock(Connection& conn, std::string_view owner, const types::Clock& wall) {
  return in_write_transaction(conn, true, [&] {
    auto stored = get_setting(conn, recorder_lock_setting);
    if (!stored) {
      return true;  // unknown, not lost: the next beat tells
    }
    // An absent owner compares unequal to every name, so a malformed lock counts as lost.
    if (!*stored || lock_of(**stored).owner != owner) {
      return false;
    }
    write_lock(conn, owner, wall);
    return true;
  });
}

void release_recorder_lock(Connection& conn, std::string_view owner) {
  const auto lock = stored_recorder_lock(conn);
  if (lock && lock->owner == owner) {
    (void)guarded(conn, [&] { conn.db().exec("DELETE FROM settings WHERE key='recorder_lock'"); });
  }
}

}  // namespace kestrune::bt::db
