// What a Store holds; shared by the store's own .cpp files only.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "store/connection.hpp"
#include "store/store.hpp"
#include "store/trade_writer.hpp"

namespace kestrune::store {

struct Store::Impl {
  std::filesystem::path path;
  StoreOptions options;
  bool unclean = false;
  std::mutex mutex;  // guards conn and statements for the whole of each query
  std::unique_ptr<SQLite::Database> conn;
  std::unique_ptr<StatementCache> statements;
  std::atomic<bool> stop_rebuild{false};
  std::thread rebuild;
  std::unique_ptr<TradeWriter> writer;

  ~Impl();
};

// Runs body inside one deferred transaction on conn: nothing happens when the begin fails, and a transaction
// a failed commit leaves open is rolled back. Call with the mutex held.
void batch_write(SQLite::Database& conn, const std::function<void()>& body);

}  // namespace kestrune::store

namespace kestrune::store {

// Holds the mutex for one query and resets the statements it used when it goes, so no statement keeps a read
// snapshot open and hides later commits of the writer.
class ConnectionLock {
public:
  explicit ConnectionLock(Store::Impl& impl) : impl_(impl), lock_(impl.mutex) {}
  ~ConnectionLock() { impl_.statements->release(); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

  StatementCache& statements() { return *impl_.statements; }

private:
  Store::Impl& impl_;
  std::lock_guard<std::mutex> lock_;
};

// Runs fn(statements) under the mutex. A library failure (a statement that does not prepare or bind) gives
// the fallback: the query's "empty", "absent", "false" or "ignored" answer.
template <typename R, typename Fn>
R locked_query(Store::Impl& impl, R fallback, Fn fn) {
  ConnectionLock lock(impl);
  try {
    return fn(lock.statements());
  } catch (const std::runtime_error&) {
    return fallback;
  }
}

template <typename Fn>
void locked_write(Store::Impl& impl, Fn fn) {
  ConnectionLock lock(impl);
  try {
    fn(lock.statements());
  } catch (const std::runtime_error&) {
    // Writes of the store report nothing; callers cannot tell a dropped write from a written one.
  }
}

}  // namespace kestrune::store
