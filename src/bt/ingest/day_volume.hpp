// The quote volume a coin traded over the day before a moment, its minutes downloaded first where the replay
// database lacks them: the liquidity floor of a small-cap start and of a pack's small-cap cases.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bt/ingest/candle_clients.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// The sum over the minutes that closed in [start − 1 day, start); no progress is reported. Fails with the
// download's or the read's text. `db` outlives the call and is locked per step.
boost::asio::awaitable<std::expected<double, std::string>> day_quote_volume(db::LockedConnection& db,
                                                                           CandleClients clients, std::string symbol,
                                                                           std::string source, std::int64_t start_ms,
                                                                           const types::Clock& clock);

}  // namespace kestrune::bt
