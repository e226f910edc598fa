// Connections to the market store file and the prepared statements each one keeps.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace kestrune::store {

// How long a connection waits for another connection's write lock before its statement fails.
inline constexpr std::chrono::milliseconds busy_timeout{5000};

// Read-write, created when missing, no URI interpretation of the name, no SQLite mutex (one thread per
// connection), foreign keys on. The error is SQLite's own text.
std::expected<std::unique_ptr<SQLite::Database>, std::string> open_connection(
    const std::filesystem::path& path, std::chrono::milliseconds busy_wait = busy_timeout);

// Prepares each statement text once per connection and hands it back reset, with its bindings cleared.
// Throws SQLite::Exception when a text does not prepare.
class StatementCache {
public:
  explicit StatementCache(SQLite::Database& db);
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  SQLite::Statement& get(const char* sql);
  // Resets every statement handed out since the last call, so none keeps a read snapshot open.
  void release();

private:
  SQLite::Database& db_;
  std::unordered_map<const char*, std::unique_ptr<SQLite::Statement>> statements_;  // keyed by literal
  std::vector<SQLite::Statement*> in_use_;
};

// True for the result codes that mean another connection holds the lock: the work can be tried again.
bool is_busy(int result_code);

}  // namespace kestrune::store
