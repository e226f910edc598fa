// The first and last steps of every download: what the coverage of (symbol, key) lacks of a range, and the
// recording of a finished gap, each under one lock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bt/db/coverage.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// The uncovered parts of [from, to), ascending, or the database's error.
std::expected<std::vector<db::TimeRange>, std::string> uncovered_gaps(db::LockedConnection& db,
                                                                      std::string_view symbol, std::string_view key,
                                                                      std::int64_t from, std::int64_t to);

// Adds [start, end) to the coverage of (symbol, key), or the database's error.
std::expected<void, std::string> mark_covered(db::LockedConnection& db, std::string_view symbol, std::string_view key,
                                              std::int64_t start, std::int64_t end);

}  // namespace kestrune::bt
