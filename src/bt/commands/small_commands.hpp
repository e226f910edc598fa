// The trainer's small commands around its sessions: its preferences in the replay database, the offline switch,
// the two cancel buttons, and the funding and open-interest series beside a small cap's data panel.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "bt/state/app_state.hpp"

namespace kestrune::bt {

inline constexpr std::int64_t panel_funding_rows = 90;
inline constexpr std::int64_t panel_oi_hours = 168;

// The stored value, or null for a key without a row; stored text that is no JSON answers the reader's error.
std::expected<boost::json::value, std::string> bt_get_setting(AppState& state, const std::string& key);
// Stored as its compact text, replacing the key's row; answers null.
std::expected<boost::json::value, std::string> bt_set_setting(AppState& state, const std::string& key,
                                                              const boost::json::value& value);
// The switch changes at once, also when storing it fails.
std::expected<boost::json::value, std::string> bt_set_offline(AppState& state, bool on);
// Wakes the loads that race the cancel signal now; never fails.
boost::json::value bt_cancel_load(AppState& state);
// Sets the running pack download's flag, when there is one; never fails.
boost::json::value bt_pack_cancel(AppState& state);

struct PanelSeries {
  std::vector<std::pair<std::int64_t, double>> funding;  // displayed seconds, rate in percent
  std::vector<std::pair<std::int64_t, double>> oi;       // displayed seconds, open interest in USD

  boost::json::value to_value() const;
};

// Only a Binance small cap has them; any other session answers two empty lists.
std::expected<PanelSeries, std::string> bt_get_panel_series(AppState& state, std::uint64_t session_id);

}  // namespace kestrune::bt
