/*
 * Holds the short commands that need no download: settings, the offline switch, the two cancels
 * and the funding and open interest series beside the chart. Each works on the shared state
 * directly and answers at once; the commands with nothing to report answer null.
 */
#include "bt/commands/small_commands.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "bt/db/series.hpp"
#include "bt/db/settings.hpp"
#include "bt/offline.hpp"
#include "types/json_write.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt {
namespace {

boost::json::array pairs_to_value(const std::vector<std::pair<std::int64_t, double>>& pairs) {
  boost::json::array out;
  out.reserve(pairs.size());
  for (const auto& [time, value] : pairs) {
    out.push_back(boost::json::array{time, types::f64_value(value)});
  }
  return out;
}

}  // namespace

std::expected<boost::json::value, std::string> bt_get_setting(AppState& state, const std::string& key) {
  auto stored = state.db->step([&](db::Connection& conn) { return db::get_setting(conn, key); });
  if (!stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // A key with no stored row reads as null, not as an error.
  return stored->value_or(nullptr);
}

std::expected<boost::json::value, std::string> bt_set_setting(AppState& state, const std::string& key,
                                                              const boost::json::value& value) {
  auto stored = state.db->step([&](db::Connection& conn) { return db::set_setting(conn, key, value); });
  if (!stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return nullptr;
}

std::expected<boost::json::value, std::string> bt_set_offline(AppState& state, bool on) {
  // The switch is set before the setting is written, so the mode does not wait for the database; a
  // failed write is still the answer.
  set_offline(on);
  return bt_set_setting(state, "offline", on);
}

boost::json::value bt_cancel_load(AppState& state) {
  state.cancel_load.cancel();
  return nullptr;
}

boost::json::value bt_pack_cancel(AppState& state) {
  const std::lock_guard lock(state.pack_cancel_mutex);
  // The flag is null when there is no pack to cancel, and the command then does nothing. The lock
  // keeps the pointer from being swapped between the test and the store.
  if (state.pack_cancel) {
    state.pack_cancel->store(true);
  }
  return nullptr;
}

boost::json::value PanelSeries::to_value() const {
  return boost::json::object{{"funding", pairs_to_value(funding)}, {"oi", pairs_to_value(oi)}};
}

std::expected<PanelSeries, std::string> bt_get_panel_series(AppState& state, std::uint64_t session_id) {
  auto session = state.session(session_id);
  if (!session) {
    return std::unexpected(std::move(session.error()));
  }
  if (session->mode != "shitcoins" || session->source != "binance") {
    // An empty series is a normal answer here, so the caller needs no error case for sessions
    // without this data.
    return PanelSeries{};
  }
  const auto display = session->display();
  return state.db->step([&](db::Connection& conn) -> std::expected<PanelSeries, std::string> {
    // Both reads stop at the cursor, which keeps later values out of the trader's sight.
    auto funding = db::load_funding_before(conn, session->symbol, session->cursor_ms, panel_funding_rows);
    if (!funding) {
      return std::unexpected(std::move(funding.error()));
    }
    auto oi = db::load_futures_data_before(conn, session->symbol, "oi_1h", types::hour_ms, session->cursor_ms,
                                           panel_oi_hours);
    if (!oi) {
      return std::unexpected(std::move(oi.error()));
    }
    PanelSeries series;
    for (const auto& row : *funding) {
      // Times go through the session's display clock so a blind session does not give away its
      // date. The rate is a fraction turned into percent: 0.0001 becomes 0.01.
      series.funding.emplace_back(display.time(row.funding_time), row.rate * 100);
    }
    for (const auto& row : *oi) {
      series.oi.emplace_back(display.time(row.ts), row.v1);
    }
    return series;
  });
}

}  // namespace kestrune::bt
