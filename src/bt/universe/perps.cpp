/*
 * Serves the perpetual list from the day's cache entry, or downloads, parses and stores it. The
 * day is taken before the download, so one that runs past midnight UTC is dated by its start.
 */
#include "bt/universe/perps.hpp"

#include <utility>

#include "adapters/binance/binance_market_snapshots.hpp"
#include "bt/universe/exchange_info_perps.hpp"
#include "bt/universe/universe_cache.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

UniverseLoad<std::vector<Perp>> load_perps(BinanceClient client, db::LockedConnection& db, const types::Clock& wall) {
  const auto today = utc_day(wall.now_ms());
  auto stored = read_stored(db, perps_cache_key);
  if (!stored) {
    co_return std::unexpected(std::move(stored.error()));
  }
  if (fresh_for(*stored, today)) {
    co_return read_perps(stored_list(**stored));
  }
  const auto body = co_await binance_get_json(std::move(client), adapters::binance_exchange_info_url());
  auto perps = body ? perps_from_exchange_info(*body) : std::unexpected(body.error());
  if (!perps) {
    // An entry here is stale or undated, yet preferred to the download's error; its date is left
    // alone, so the next call tries the download again.
    if (*stored) {
      co_return read_perps(stored_list(**stored));
    }
    co_return std::unexpected(std::move(perps.error()));
  }
  if (auto written = store_list(db, perps_cache_key, today, to_array<Perp>(*perps)); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return std::move(*perps);
}

}  // namespace kestrune::bt
