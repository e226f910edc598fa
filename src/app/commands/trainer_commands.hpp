// The replay trainer's bodies in the shape the command rows read: arguments one key each, the trainer state from
// the registry, records answered as documents, and the loading commands raced against the cancel signal.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "bt/pack_status.hpp"
#include "bt/recorder/rec_cfg.hpp"
#include "bt/recorder/recorder_info.hpp"
#include "bt/sim/plan.hpp"
#include "bt/sim/view.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::app {

// The timeframe argument: one of the six names, else the reader's reason under the key.
struct TfArg {
  bt::sim::Tf tf = bt::sim::Tf::h1;
  static std::expected<TfArg, std::string> from_value_ref(const boost::json::value& value);
};

// The recorder's configuration argument, by field name or in declared order.
struct RecCfgArg {
  bt::RecCfg cfg;
  static std::expected<RecCfgArg, std::string> from_value_ref(const boost::json::value& value);
};

using TrainerState = std::shared_ptr<bt::AppState>;
using TrainerReply = boost::asio::awaitable<std::expected<boost::json::value, std::string>>;
using TrainerAnswer = std::expected<boost::json::value, std::string>;
using OptTexts = std::optional<std::vector<std::string>>;

// Universe.
TrainerReply bt_get_majors(TrainerState state);
TrainerReply bt_list_shitcoins(TrainerState state);
TrainerReply bt_resolve_symbol(TrainerState state, std::string ticker);
TrainerAnswer bt_set_majors_override(bt::AppState& state, OptTexts tickers);

// The loading commands: a cancel while one runs ends it with "Cancelled".
TrainerReply bt_start_random(TrainerState state, std::string mode, TfArg tf, std::int64_t history_bars, bool blind,
                             std::optional<double> min_volume, OptTexts required);
TrainerReply bt_start_session(TrainerState state, std::string mode, std::string symbol, std::int64_t start_ms,
                              TfArg tf, std::int64_t history_bars, bool blind);
TrainerReply bt_start_pack_case(TrainerState state, std::string mode, TfArg tf, std::int64_t history_bars,
                                bool blind);
TrainerReply bt_get_chart(TrainerState state, std::uint64_t session_id, TfArg tf, std::int64_t bars);
TrainerReply bt_step(TrainerState state, std::uint64_t session_id, TfArg tf, std::int64_t n);
boost::asio::awaitable<std::expected<bt::sim::TradeView, std::string>> bt_place_plan(TrainerState state,
                                                                                   std::uint64_t session_id,
                                                                                   bt::sim::Plan plan, TfArg tf);
TrainerReply bt_no_trade(TrainerState state, std::uint64_t session_id, TfArg tf);
TrainerReply bt_finish_trade(TrainerState state, std::uint64_t session_id);

// Replay beside the loads.
TrainerAnswer bt_get_panel_series(bt::AppState& state, std::uint64_t session_id);
TrainerAnswer bt_get_reveal_chart(bt::AppState& state, std::uint64_t session_id, TfArg tf, std::int64_t bars_back,
                                  std::int64_t bars_after);

// The journal's statistics, filtered by the optional texts and grouped by `group_by`.
TrainerAnswer bt_get_stats(bt::AppState& state, std::optional<std::string> mode, std::optional<std::string> side,
                           std::optional<std::string> tf, std::optional<std::string> tag, std::string group_by);

// The pack download runs on the runtime the command runs on.
boost::asio::awaitable<std::expected<bt::PackStatus, std::string>> bt_pack_start(TrainerState state,
                                                                                std::uint64_t majors,
                                                                                std::uint64_t shitcoins,
                                                                                double min_volume,
                                                                                std::vector<std::string> required);

// The recorder starts on the runtime the command runs on.
boost::asio::awaitable<std::expected<bt::RecorderInfo, std::string>> bt_recorder_set(TrainerState state,
                                                                                   RecCfgArg cfg);

}  // namespace kestrune::app
