// The steps of a recorder cycle beside the cycle itself: one coin's reads stored as a snapshot, the CoinGecko
// warm-up that fills the database cache the coin steps read, and the lock heartbeat.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bt/live/live_tickers.hpp"
#include "bt/recorder/recorder_task.hpp"
#include "net/runtime/semaphore.hpp"

namespace kestrune::bt {

// One cycle's shared state; it outlives every coin step of the cycle.
struct CycleCoins {
  net::Semaphore permits;
  CycleStop stop;
  std::shared_ptr<const LiveTickers> tickers;
  DailyCache* daily = nullptr;  // the task's, kept across cycles
  std::uint64_t total = 0;      // eligible coins
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> failed{0};
  std::atomic<std::uint64_t> done{0};
};

enum class CoinOutcome { skipped, written, failed };

// Waits for a permit; a coin that gets it after a stop ends without a request, a count or an event. Otherwise
// the daily klines (from the cache on the day they were fetched), nine reads one after another, the record, and
// its snapshot when it has a price and a futures volume; then "bt-recorder-progress" [done, total].
boost::asio::awaitable<CoinOutcome> record_coin(const RecorderTask& task, CycleCoins& cycle, std::string symbol);

// Fills the CoinGecko cache for the cycle's coins, in the cycle's order, skipping those with a row younger than
// 36 hours; ends at a stop. Its failures reach nobody.
boost::asio::awaitable<void> warm_coingecko_cache(RecorderTask task, CycleStop stop, double min_volume,
                                                  std::uint64_t max_coins);

// Renews the lock every 60 seconds from its start until a stop; when another owner holds it, sets `stop.lost`
// and ends.
boost::asio::awaitable<void> recorder_heartbeat_loop(RecorderTask task, CycleStop stop);

}  // namespace kestrune::bt
