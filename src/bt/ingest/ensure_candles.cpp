/*
 * Splits a range at its last whole bar: bars before it are looked up in the cache and fetched
 * where missing, the rest is left to the minute download. The bars come first, and an error among
 * them means that no minutes are asked for.
 */
#include "bt/ingest/ensure_candles.hpp"

#include <algorithm>
#include <vector>

#include "bt/db/locked_connection.hpp"
#include "bt/db/tf_cache.hpp"
#include "bt/ingest/ensure_candles_1m.hpp"
#include "bt/ingest/native_candles.hpp"

namespace kestrune::bt {

boost::asio::awaitable<std::expected<void, std::string>> ensure_candles(
    std::optional<FetchProgressTarget> target, db::LockedConnection& db, CandleClients clients, std::string symbol,
    std::string source, std::int64_t from, std::int64_t to, std::int64_t bar_ms, const types::Clock& clock) {
  if (bar_ms == minute_ms) {
    co_return co_await ensure_candles_1m(std::move(target), db, clients, symbol, source, from, to, clock);
  }
  // With one-hour bars, 10:20 to 13:45 gives whole bars from 10:00 to 13:00 and minutes from 13:00
  // to 13:45.
  const auto whole_from = bar_start(from, bar_ms);
  const auto whole_to = bar_start(to, bar_ms);
  if (whole_from < whole_to) {
    auto missing = db.step([&](db::Connection& conn) -> std::expected<std::vector<db::TimeRange>, std::string> {
      auto cached = db::cached_tf_open_times(conn, symbol, source, bar_ms, whole_from, whole_to);
      if (!cached) {
        return std::unexpected(std::move(cached.error()));
      }
      return db::missing_bar_ranges(*cached, whole_from, whole_to, bar_ms);
    });
    if (!missing) {
      co_return std::unexpected(std::move(missing.error()));
    }
    for (const auto& bars : *missing) {
      if (auto fetched = co_await ingest_native_candles(db, clients, symbol, source, bars.start_ms, bars.end_ms,
                                                        bar_ms, clock);
          !fetched) {
        co_return fetched;
      }
    }
  }
  // When both ends fall in the same bar, `whole_to` lies at or before `from`, and the minutes
  // start at `from`.
  co_return co_await ensure_candles_1m(std::move(target), db, clients, symbol, source, std::max(from, whole_to), to,
                                       clock);
}

}  // namespace kestrune::bt
