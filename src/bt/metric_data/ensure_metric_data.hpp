// Every series the data panel reads at a replay cursor, downloaded where the replay database lacks it, in sixteen
// steps one after another: minutes, days, funding, prices, seven futures statistics and the coin's CoinGecko rows.
// A step's failure is one line and the next step runs; the lines are the only result. The coverage table and the
// cache rows are the memory between calls, so a second call asks only for what has become askable since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "bt/coingecko/coingecko_client.hpp"
#include "bt/ingest/candle_clients.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// How far past the cursor each window reaches; the defaults are the data panel's.
struct MetricSpans {
  std::int64_t ahead_1m_ms = 259'200'000;      // the two minute windows and funding: 3 days
  std::int64_t ahead_daily_ms = 691'200'000;   // the two daily windows: 8 days
  std::int64_t ahead_price_ms = 86'400'000;    // mark, index and premium: 1 day
  std::int64_t ahead_5m_ms = 129'600'000;      // the five 5-minute statistics: 36 hours
  std::int64_t ahead_1h_ms = 1'209'600'000;    // the two hourly statistics: 14 days
};

// Appends "{label}: {error}" unless there is no error or the error begins "offline mode", which is no fault of
// the step.
void record_fetch_failure(std::vector<std::string>& failures, std::string_view label,
                          const std::optional<std::string>& error);

// `db` is the trainer's and outlives the call; it is locked per step, never across a request. Every Binance
// request goes through `clients.binance`, the CoinGecko ones through `coingecko`.
boost::asio::awaitable<std::vector<std::string>> ensure_metric_data(
    db::LockedConnection& db, CandleClients clients, CoinGeckoClient coingecko, std::string symbol,
    std::int64_t onboard_ms, std::int64_t cursor_ms, MetricSpans spans = {},
    const types::Clock& clock = types::system_clock());

}  // namespace kestrune::bt
