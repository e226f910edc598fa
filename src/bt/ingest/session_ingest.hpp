// The one background load of the process: the days after a session's cursor, fetched while the trader studies
// the chart, so that stepping finds its minutes stored. A request made while it runs is dropped, not queued;
// the coverage makes the next one start where this one stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bt/ingest/candle_clients.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// What the trainer state shares with the load; copies share the connection, the clients and the flag.
struct SessionIngest {
  std::shared_ptr<db::LockedConnection> db;
  CandleClients clients;  // the candle pair; its Binance client fetches the funding too
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  const types::Clock* clock = &types::system_clock();
};

struct SessionIngestRequest {
  std::string symbol;
  std::string source;
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool trade_open = false;
};

// Starts session_ingest_task on `executor` unless a load runs already, and returns at once.
void start_session_ingest(const boost::asio::any_io_executor& executor, const SessionIngest& state,
                          SessionIngestRequest request);

// The minutes of the request without progress, then, for a "binance" session holding a trade, its funding;
// every error dropped. The flag clears when the task ends, however it ends.
boost::asio::awaitable<void> session_ingest_task(SessionIngest state, SessionIngestRequest request);

}  // namespace kestrune::bt
