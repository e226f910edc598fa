// The CoinGecko facts of a coin at a replay cursor, read from the answers the trainer's CoinGecko client cached:
// today's market entry as it is, and the daily chart cut at the cursor.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "bt/snapshot/snapshot_inputs.hpp"

namespace kestrune::bt {

namespace db {
struct Connection;
}  // namespace db

// The facts of a market entry and a chart as CoinGecko answered them (either may be absent); members of another
// shape are skipped.
CgContext read_cg_context(const boost::json::value* market, const boost::json::value* chart, std::int64_t cursor);

// None without a cached coin id, or with neither a market entry nor a chart for it. Cached text that is not
// JSON fails with the cache's text.
std::expected<std::optional<CgContext>, std::string> load_cg_market_context(db::Connection& conn,
                                                                            std::string_view base,
                                                                            std::int64_t cursor);

}  // namespace kestrune::bt
