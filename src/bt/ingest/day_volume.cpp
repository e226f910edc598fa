/*
 * Sums one day's quote volume in two stages: missing minutes are downloaded into the database,
 * then the whole day is read back from it. The sum therefore comes from stored rows alone, whether
 * they were there before or just arrived.
 */
#include "bt/ingest/day_volume.hpp"

#include <optional>
#include <utility>

#include "bt/db/candle_store.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/ingest/ensure_candles_1m.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt {

boost::asio::awaitable<std::expected<double, std::string>> day_quote_volume(db::LockedConnection& db,
                                                                           CandleClients clients, std::string symbol,
                                                                           std::string source, std::int64_t start_ms,
                                                                           const types::Clock& clock) {
  const auto from = start_ms - types::day_ms;
  // Symbol and source are copied here, because the read below needs them again after the download
  // has finished.
  auto loaded = co_await ensure_candles_1m(std::nullopt, db, std::move(clients), symbol, source, from, start_ms, clock);
  if (!loaded) {
    co_return std::unexpected(std::move(loaded.error()));
  }
  auto minutes =
      db.step([&](db::Connection& conn) { return db::load_1m_candles(conn, symbol, source, from, start_ms); });
  if (!minutes) {
    co_return std::unexpected(std::move(minutes.error()));
  }
  // A day without stored minutes gives 0, not an error.
  double sum = 0;
  for (const auto& minute : *minutes) {
    sum += minute.quote_volume;
  }
  co_return sum;
}

}  // namespace kestrune::bt
