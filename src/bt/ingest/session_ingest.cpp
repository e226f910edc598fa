/*
 * Guards a detached load with a shared atomic flag: the starter raises it and spawns the task, and
 * the task's first local lowers it on the way out. Candles are loaded before funding, and neither
 * result is reported.
 */
#include "bt/ingest/session_ingest.hpp"

#include <optional>

#include "bt/db/locked_connection.hpp"
#include "bt/ingest/ensure_candles_1m.hpp"
#include "bt/ingest/ingest_funding.hpp"
#include "net/runtime/task.hpp"

namespace kestrune::bt {
namespace session_ingest {

// Also when the task is abandoned at a wait, or throws.
struct ClearOnEnd {
  std::atomic<bool>& running;
  ~ClearOnEnd() { running.store(false); }
};

}  // namespace session_ingest

void start_session_ingest(const boost::asio::any_io_executor& executor, const SessionIngest& state,
                          SessionIngestRequest request) {
  // exchange reads and sets in one step, so two simultaneous callers cannot both find the flag
  // down.
  if (state.running->exchange(true)) {
    return;
  }
  net::spawn(executor, session_ingest_task(state, std::move(request)));
}

boost::asio::awaitable<void> session_ingest_task(SessionIngest state, SessionIngestRequest request) {
  // `state` is the coroutine's own copy, so its shared_ptr keeps the flag alive until this
  // destructor has run.
  const session_ingest::ClearOnEnd clear{*state.running};
  (void)co_await ensure_candles_1m(std::nullopt, *state.db, state.clients, request.symbol, request.source,
                                   request.from, request.to, *state.clock);
  // Reached even when the candle load returned an error.
  if (request.trade_open && request.source == "binance") {
    (void)co_await ingest_funding(*state.db, state.clients.binance, request.symbol, request.from, request.to,
                                  *state.clock);
  }
}

}  // namespace kestrune::bt
