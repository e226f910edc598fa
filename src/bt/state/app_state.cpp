/*
 * Builds the trainer's shared state and the small helpers that work on it. Creation runs in a
 * fixed order, database path, connection, clients, then the state itself, and the first failure
 * returns its text before a state exists. Session lookups go through the sessions mutex, while
 * progress reports go to the event callback, which may be empty.
 */
#include "bt/state/app_state.hpp"

#include "bt/db/settings.hpp"
#include "bt/offline.hpp"
#include "wipe/replay_db.hpp"

namespace kestrune::bt {
namespace {

std::expected<TrainerClients, std::string> build_clients() {
  auto binance = binance_http_client();
  auto binance_candles = binance_http_client();
  auto bitunix = bitunix_http_client();
  auto coingecko = coingecko_http_client();
  if (!binance || !binance_candles) {
    return std::unexpected(binance ? binance_candles.error() : binance.error());
  }
  if (!bitunix) {
    return std::unexpected(bitunix.error());
  }
  if (!coingecko) {
    return std::unexpected(coingecko.error());
  }
  return TrainerClients{*binance, *binance_candles, *bitunix, *coingecko};
}

}  // namespace

AppState::AppState(std::filesystem::path path, db::Connection conn, TrainerClients clients, AppStateSetup setup)
    : db_path(std::move(path)),
      db(std::make_shared<db::LockedConnection>(std::move(conn))),
      binance(std::move(clients.binance)),
      binance_candles(std::move(clients.binance_candles)),
      bitunix(std::move(clients.bitunix)),
      coingecko(std::move(clients.coingecko)),
      clock(setup.clock),
      events(std::move(setup.events)) {}

std::expected<std::shared_ptr<AppState>, std::string> AppState::create(AppStateSetup setup) {
  auto path = wipe::choose_replay_db(setup.env_bt_db, setup.data_dir);
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  auto conn = db::open(*path);
  if (!conn) {
    return std::unexpected(std::move(conn.error()));
  }
  auto clients = build_clients();
  if (!clients) {
    return std::unexpected(std::move(clients.error()));
  }
  auto state = std::make_shared<AppState>(std::move(*path), std::move(*conn), std::move(*clients), std::move(setup));
  // A failed read leaves the switch as it is.
  const auto stored = state->db->step([](db::Connection& c) { return db::get_setting(c, "offline"); });
  // Three layers must hold: the read succeeded, a value is stored, and it is a JSON true.
  // Otherwise the switch is not touched, not even for a stored false.
  if (stored && *stored && (*stored)->is_bool() && (*stored)->as_bool()) {
    set_offline(true);
  }
  return state;
}

// Copied under the lock, so the caller may use it after the lock is gone; changes to the copy do
// not reach the map.
std::expected<Session, std::string> AppState::session(std::uint64_t id) const {
  const std::lock_guard lock(sessions_mutex);
  const auto found = sessions.find(id);
  if (found == sessions.end()) {
    return std::unexpected(std::string("unknown session"));
  }
  return found->second;
}

FetchProgressTarget AppState::fetch_progress(std::string label) const {
  // The sink owns a copy of the callback, not a pointer to this state, so it may outlive the
  // state. Calling an empty std::function would throw, hence the test.
  return {.sink = [events = events](const FetchProgress& progress) {
            if (events) {
              events("bt-fetch-progress", fetch_progress_to_value(progress));
            }
          },
          .label = std::move(label)};
}

void AppState::emit_pack_progress(std::string_view event, const PackProgress& progress) const {
  if (events) {
    events(std::string(event), pack_progress_to_value(progress));
  }
}

std::optional<std::string> error_unless_offline(const std::expected<void, std::string>& step) {
  // The refusal is recognised by its text alone, so its message must keep this prefix or offline
  // steps would be reported as errors.
  if (step || step.error().starts_with("offline mode")) {
    return std::nullopt;
  }
  return step.error();
}

}  // namespace kestrune::bt
