#include "store/connection.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <fstream>

namespace kestrune::store {
namespace {

// The stores hold the remote access code and the user's settings: a new file is readable by its owner only
// (SQLite gives its journal files the same mode). Best effort: where the file cannot be made, SQLite reports why.
void create_private(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || ec) {
    return;
  }
  std::ofstream(path, std::ios::app).close();
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
}

}  // namespace

std::expected<std::unique_ptr<SQLite::Database>, std::string> open_connection(const std::filesystem::path& path,
                                                                              std::chrono::milliseconds busy_wait) {
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected("database path contains a NUL character");
  }
  create_private(path);
  try {
    auto db = std::make_unique<SQLite::Database>(path.native(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
                                                 static_cast<int>(busy_wait.count()));
    db->exec("PRAGMA foreign_keys=ON");
    return db;
  } catch (const SQLite::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

StatementCache::StatementCache(SQLite::Database& db) : db_(db) {}
StatementCache::~StatementCache() = default;

SQLite::Statement& StatementCache::get(const char* sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    found = statements_.emplace(sql, std::make_unique<SQLite::Statement>(db_, sql)).first;
  }
  auto& statement = *found->second;
  statement.tryReset();
  statement.clearBindings();
  in_use_.push_back(&statement);
  return statement;
}

void StatementCache::release() {
  for (auto* statement : in_use_) {
    statement->tryReset();
  }
  in_use_.clear();
}

bool is_busy(int result_code) {
  const int primary = result_code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace kestrune::store
