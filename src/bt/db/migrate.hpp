// The replay database's schema steps, kept in PRAGMA user_version.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace SQLite {
class Database;
}  // namespace SQLite

namespace kestrune::bt::db {

inline constexpr std::int64_t schema_version = 9;

// Runs every step above the file's version, each as one committed batch; stops at the first failing step and
// answers SQLite's text. A version at or above the newest is left alone.
std::expected<void, std::string> migrate(SQLite::Database& db);

}  // namespace kestrune::bt::db
