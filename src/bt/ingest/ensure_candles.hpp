// The bars of a session timeframe over a range: the whole bars the bar cache lacks come as the exchange's own
// klines, the tail after the last whole bar as minutes with the trader's progress. The session reads them back
// from the replay database.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bt/ingest/candle_clients.hpp"
#include "bt/ingest/fetch_progress.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// A minute timeframe is ensure_candles_1m alone. Otherwise each run of bars of [from, to) floored to the grid
// that no stored bar of any origin holds goes to ingest_native_candles, whose first error ends the call; then the
// minutes from max(from, to's bar) to `to`. Only the minutes report progress.
boost::asio::awaitable<std::expected<void, std::string>> ensure_candles(
    std::optional<FetchProgressTarget> target, db::LockedConnection& db, CandleClients clients, std::string symbol,
    std::string source, std::int64_t from, std::int64_t to, std::int64_t bar_ms,
    const types::Clock& clock = types::system_clock());

}  // namespace kestrune::bt
