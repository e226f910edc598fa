// The market store's tables and indexes, and the upgrades that every open applies to older files.
#pragma once

#include <expected>
#include <string>

namespace SQLite {
class Database;
}

namespace kestrune::store {

// Version of the candle data; any other stored value clears the candle tables at open.
inline constexpr const char* schema_version = "2";

// Creates what is missing and brings an older file forward. Returns whether the big-trades table still has
// to be rebuilt from the trades table ("bigtrades_v" absent), or SQLite's error text.
std::expected<bool, std::string> migrate_schema(SQLite::Database& db);

}  // namespace kestrune::store
