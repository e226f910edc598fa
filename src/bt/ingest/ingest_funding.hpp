// The funding settlements of a Binance perpetual over a range, downloaded where the coverage key "funding"
// lacks them. Pages are stored as they come; a gap is covered only once its last page is in, so a failed call
// leaves its gap to be asked again from its start.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bt/binance/binance_client.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

inline constexpr std::int64_t funding_page = 1000;

// [from, min(to, now)), neither end cut to a minute. A 400 or 404 is the client's error; an answer that is no
// list fails with "unexpected funding response: {}"; a page that does not move past its start with "page did
// not advance past {}". Settlements outside the gap are not stored. The connection is locked per step.
boost::asio::awaitable<std::expected<void, std::string>> ingest_funding(
    db::LockedConnection& db, BinanceClient client, std::string symbol, std::int64_t from, std::int64_t to,
    const types::Clock& clock = types::system_clock());

}  // namespace kestrune::bt
