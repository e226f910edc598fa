// The CoinGecko facts of a coin at a replay cursor, read from the answers the trainer's CoinGecko client cached:
// today's market entry as it is, and the daily chart cut at the cursor.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bt/snapshot/snapshot_inputs.hpp"

namespace kestrune::bt {

namespace db {
struct Connection;
}  // namespace db

// None without a cached coin id, or with neither a market entry nor a chart for it. Cached text that is not
// JSON fails with the cache's text.
std::expected<std::optional<CgContext>, std::string> load_cg_market_context(db::Connection& conn,
                                                                            std::string_view base,
                                                                            std::int64_t cursor);

}  // namespace kestrune::bt
