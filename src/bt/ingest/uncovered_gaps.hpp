// The first step of every download: what the coverage of (symbol, key) lacks of a range, read under one lock.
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

}  // namespace kestrune::bt
