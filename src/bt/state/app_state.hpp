// The replay trainer's state for the life of the process: the database with its one shared connection, the
// clients of its data sources, the signals that cancel or serialise background work, the pack download's
// progress and the map of live sessions. Built once at start-up and shared by every trainer command, both roads.
//
// Locks: `sessions` before the connection's, never the other way round; none is held across a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json/value.hpp>

#include "bt/binance/binance_client.hpp"
#include "bt/bitunix/bitunix_client.hpp"
#include "bt/coingecko/coingecko_client.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/ingest/candle_clients.hpp"
#include "bt/ingest/fetch_progress.hpp"
#include "bt/ingest/session_ingest.hpp"
#include "bt/pack_status.hpp"
#include "bt/state/session.hpp"
#include "net/runtime/watch.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

// An event to the web view and the remote clients; it raises no desktop notification.
using TrainerEvents = std::function<void(std::string event, boost::json::value payload)>;

struct AppStateSetup {
  std::filesystem::path data_dir;
  std::optional<std::string> env_bt_db;  // KESTRUNE_BT_DB
  const types::Clock* clock = &types::system_clock();  // outlives the state
  TrainerEvents events;
};

// Wakes the races of the loading commands that run at the moment of a cancel; a cancel while none runs is lost.
class LoadCancel {
public:
  void cancel() const { signal_.modify([](std::uint64_t& count) { ++count; }); }
  // Subscribed when a race begins: it sees only the cancels sent after.
  net::WatchReceiver<std::uint64_t> listen() const { return signal_.subscribe(); }
  std::size_t waiting() const { return signal_.waiting_receivers(); }

private:
  net::WatchSender<std::uint64_t> signal_{0};
};

struct TrainerClients {
  BinanceClient binance;
  BinanceClient binance_candles;
  BitunixClient bitunix;
  CoinGeckoClient coingecko;
};

struct AppState {
  static constexpr std::string_view state_name = "state";

  AppState(std::filesystem::path path, db::Connection conn, TrainerClients clients, AppStateSetup setup);

  // The database file chosen, opened and migrated, the four clients built and the stored offline switch applied
  // (only a stored JSON true turns it on). Fails with the data folder's or SQLite's text; nothing is built then.
  static std::expected<std::shared_ptr<AppState>, std::string> create(AppStateSetup setup);

  // A copy of the session, or "unknown session".
  std::expected<Session, std::string> session(std::uint64_t id) const;
  CandleClients candle_clients() const { return {.binance = binance_candles, .bitunix = bitunix}; }
  SessionIngest ingest() const { return {.db = db, .clients = candle_clients(), .running = ingest_running, .clock = clock}; }
  // The trader's progress of a download under `label`, sent as "bt-fetch-progress".
  FetchProgressTarget fetch_progress(std::string label) const;
  // "bt-pack-progress" with the progress as its payload.
  void emit_pack_progress(std::string_view event, const PackProgress& progress) const;

  std::filesystem::path db_path;
  std::shared_ptr<db::LockedConnection> db;
  BinanceClient binance;          // universe lists and the funding of the session commands
  BinanceClient binance_candles;  // candles, panel series and the pack, with request slots of its own
  BitunixClient bitunix;
  CoinGeckoClient coingecko;
  const types::Clock* clock = &types::system_clock();
  TrainerEvents events;
  LoadCancel cancel_load;
  std::shared_ptr<std::atomic<bool>> ingest_running = std::make_shared<std::atomic<bool>>(false);

  mutable std::mutex pack_progress_mutex;
  PackProgress pack_progress;
  mutable std::mutex recorder_stop_mutex;
  std::shared_ptr<std::atomic<bool>> recorder_stop;  // present while a recorder of this process runs
  mutable std::mutex pack_cancel_mutex;
  std::shared_ptr<std::atomic<bool>> pack_cancel;  // the running pack download's flag

  mutable std::mutex sessions_mutex;  // taken before the connection's lock
  std::unordered_map<std::uint64_t, Session> sessions;
  std::atomic<std::uint64_t> next_session_id{1};
};

// A download's error, unless it is the offline refusal: the step then counts as done with what is stored.
std::optional<std::string> error_unless_offline(const std::expected<void, std::string>& step);

}  // namespace kestrune::bt
