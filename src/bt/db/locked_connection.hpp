// The trainer's replay-database connection behind its one mutex, shared by every command and download. Each
// step (a coverage read, a page with its coverage, a settings or cache read or write) locks it alone, and no
// lock is held across a request, so other commands reach the database between a download's steps.
#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

#include "bt/db/connection.hpp"

namespace kestrune::bt::db {

class LockedConnection {
public:
  explicit LockedConnection(Connection conn) : conn_(std::move(conn)) {}
  LockedConnection(const LockedConnection&) = delete;
  LockedConnection& operator=(const LockedConnection&) = delete;

  // Runs one step with the connection locked for it. The step must not wait for anything but SQLite.
  template <typename Step>
  std::invoke_result_t<Step&, Connection&> step(Step&& body) {
    std::lock_guard lock(mutex_);
    return body(conn_);
  }

private:
  std::mutex mutex_;
  Connection conn_;
};

}  // namespace kestrune::bt::db
