// The minutes of one symbol and source over a range, downloaded where the coverage table lacks them and stored
// page by page: "binance" (USD-M futures) and "spot" forward from each gap's start, "bitunix" backward from its
// end. Each finished gap is covered whole, whatever the exchange returned, so a later call asks nothing again;
// a failed call keeps every page it stored with that page's coverage.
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

// [from floored to its minute, min(to, the running minute's start)). With a target, an event after every stored
// page and at every gap's end; none when nothing was missing. A source other than the three fails with "unknown
// candle source {}", a symbol that is not plain with check_ingest_symbol's text, either only once a gap is to
// be filled and before its first request. The connection is locked for each step, never across a request.
boost::asio::awaitable<std::expected<void, std::string>> ensure_candles_1m(
    std::optional<FetchProgressTarget> target, db::LockedConnection& db, CandleClients clients, std::string symbol,
    std::string source, std::int64_t from, std::int64_t to, const types::Clock& clock = types::system_clock());

}  // namespace kestrune::bt
