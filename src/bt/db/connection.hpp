// The replay database: one SQLite file the trainer and its recorder open, configured and migrated.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace SQLite {
class Database;
}  // namespace SQLite

namespace kestrune::store {
class StatementCache;
}  // namespace kestrune::store

namespace kestrune::bt::db {

// One connection with its statements. Used by one holder at a time, under that holder's lock.
struct Connection {
  Connection(std::unique_ptr<SQLite::Database> database);
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  SQLite::Database& db() { return *database; }
  store::StatementCache& statements() { return *cache; }

  std::unique_ptr<SQLite::Database> database;
  std::unique_ptr<store::StatementCache> cache;
};

// Opens or creates the file (15 s busy wait, foreign keys on), sets WAL and synchronous NORMAL and migrates it.
// A failure closes the connection and answers SQLite's text.
std::expected<Connection, std::string> open(const std::filesystem::path& path);

}  // namespace kestrune::bt::db
