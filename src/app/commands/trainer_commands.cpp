/*
 * Adapts the replay trainer's functions in `bt` to the shapes the command rows use: wrapped
 * arguments are unpacked, loose ones are gathered into records, and typed results become JSON
 * values where a document is answered. Loading commands go through raced_document, which awaits
 * the work against the cancel signal and hands the outcome to as_document. Errors travel as
 * strings inside std::expected and are passed on unchanged. The coroutines take the state as a
 * shared_ptr, so their frame keeps it alive across every suspension, while the plain functions
 * borrow it by reference for a single call.
 */
#include "app/commands/trainer_commands.hpp"

#include <utility>

#include <boost/asio/this_coro.hpp>

#include "bt/commands/cancel_race.hpp"
#include "bt/commands/chart.hpp"
#include "bt/commands/finish_trade.hpp"
#include "bt/commands/no_trade.hpp"
#include "bt/commands/recorder_commands.hpp"
#include "bt/commands/small_commands.hpp"
#include "bt/commands/start_commands.hpp"
#include "bt/commands/step.hpp"
#include "bt/commands/trade_commands.hpp"
#include "bt/pack/pack_job.hpp"
#include "bt/review/stats_report.hpp"
#include "bt/universe/universe_commands.hpp"

namespace kestrune::app {

namespace {

// A record of strings handed to a coroutine body is built as a named value first: GCC 12 copies a braced
// temporary into the body's frame byte for byte, so a short string's pointer kept aiming at the caller's copy
// and freeing it crashed the program.

// The bodies' replies that build a document rather than write their own text.
template <class T>
TrainerAnswer as_document(std::expected<T, std::string> result) {
  // `result` is taken by value, so its error text can be moved out instead of copied.
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  // Needs a `to_value` member on T; a result converted by a free function, as in bt_get_stats,
  // can't come through here.
  return result->to_value();
}

// `state` is held by the calling frame for as long as the race runs.
template <class T>
TrainerReply raced_document(const TrainerState& state, boost::asio::awaitable<std::expected<T, std::string>> body) {
  // An awaitable is move-only and can be awaited once, so the body is moved into the race.
  // Whatever the race yields, the body's result or an error, takes the same path through
  // as_document.
  co_return as_document(co_await bt::race_cancel(*state, std::move(body)));
}

}  // namespace

// A value that can't be read yields the reader's error and no TfArg at all, so the field's default
// of h1 never stands in for a bad timeframe.
std::expected<TfArg, std::string> TfArg::from_value_ref(const boost::json::value& value) {
  auto tf = bt::sim::read_tf(value);
  if (!tf) {
    return std::unexpected(std::move(tf.error()));
  }
  return TfArg{.tf = *tf};
}

// Works like TfArg: the reader's error is handed on, and a RecCfgArg exists only when the whole
// configuration was read.
std::expected<RecCfgArg, std::string> RecCfgArg::from_value_ref(const boost::json::value& value) {
  auto cfg = bt::rec_cfg_from_value(value);
  if (!cfg) {
    return std::unexpected(std::move(cfg.error()));
  }
  return RecCfgArg{.cfg = *cfg};
}

TrainerReply bt_get_majors(TrainerState state) {
  // Awaiting here, rather than returning the inner awaitable, keeps this frame and its `state`
  // alive until the work is done. `db` and `clock` are dereferenced unchecked, so both must be set
  // beforehand.
  co_return co_await bt::bt_get_majors(state->binance, *state->db, *state->clock);
}

TrainerReply bt_list_shitcoins(TrainerState state) {
  co_return co_await bt::bt_list_shitcoins(state->binance, state->bitunix, *state->db, *state->clock);
}

TrainerReply bt_resolve_symbol(TrainerState state, std::string ticker) {
  co_return co_await bt::bt_resolve_symbol(state->binance, *state->db, *state->clock, std::move(ticker));
}

// Finishes within the call, so a plain reference to the state is enough. An absent list and an
// empty one reach `bt` as different values.
TrainerAnswer bt_set_majors_override(bt::AppState& state, OptTexts tickers) {
  return bt::bt_set_majors_override(*state.db, std::move(tickers));
}

TrainerReply bt_start_random(TrainerState state, std::string mode, TfArg tf, std::int64_t history_bars, bool blind,
                             std::optional<double> min_volume, OptTexts required) {
  // `min_volume` and `required` stay optional on the way through: an absent value is passed as
  // absent, not replaced by zero or an empty list.
  bt::StartRandomArgs args{.mode = std::move(mode),
                           .tf = tf.tf,
                           .history_bars = history_bars,
                           .blind = blind,
                           .min_volume = min_volume,
                           .required = std::move(required)};
  co_return co_await raced_document(state, bt::bt_start_random(state, std::move(args)));
}

TrainerReply bt_start_session(TrainerState state, std::string mode, std::string symbol, std::int64_t start_ms,
                              TfArg tf, std::int64_t history_bars, bool blind) {
  // The numbers go through as given; this layer neither clamps nor checks `start_ms` or
  // `history_bars`.
  bt::StartSessionArgs args{.mode = std::move(mode),
                            .symbol = std::move(symbol),
                            .start_ms = start_ms,
                            .tf = tf.tf,
                            .history_bars = history_bars,
                            .blind = blind};
  co_return co_await raced_document(state, bt::bt_start_session(state, std::move(args)));
}

TrainerReply bt_start_pack_case(TrainerState state, std::string mode, TfArg tf, std::int64_t history_bars,
                                bool blind) {
  bt::StartPackArgs args{.mode = std::move(mode), .tf = tf.tf, .history_bars = history_bars, .blind = blind};
  co_return co_await raced_document(state, bt::bt_start_pack_case(state, std::move(args)));
}

TrainerReply bt_get_chart(TrainerState state, std::uint64_t session_id, TfArg tf, std::int64_t bars) {
  // The fields set here are numbers and a timeframe, so the record can be written in place; the
  // named-value rule above concerns strings.
  co_return co_await raced_document(state,
                                    bt::bt_get_chart(state, {.session_id = session_id, .tf = tf.tf, .bars = bars}));
}

TrainerReply bt_step(TrainerState state, std::uint64_t session_id, TfArg tf, std::int64_t n) {
  co_return co_await raced_document(state, bt::bt_step(state, {.session_id = session_id, .tf = tf.tf, .n = n}));
}

// Answers with the typed TradeView instead of a document, so it calls race_cancel directly and
// skips as_document. Cancelling still works as in the other loading commands.
boost::asio::awaitable<std::expected<bt::sim::TradeView, std::string>> bt_place_plan(TrainerState state,
                                                                                   std::uint64_t session_id,
                                                                                   bt::sim::Plan plan, TfArg tf) {
  bt::PlacePlanArgs args{.session_id = session_id, .plan = std::move(plan), .tf = tf.tf};
  co_return co_await bt::race_cancel(*state, bt::bt_place_plan(state, std::move(args)));
}

TrainerReply bt_no_trade(TrainerState state, std::uint64_t session_id, TfArg tf) {
  co_return co_await raced_document(state, bt::bt_no_trade(state, session_id, tf.tf));
}

TrainerReply bt_finish_trade(TrainerState state, std::uint64_t session_id) {
  co_return co_await raced_document(state, bt::bt_finish_trade(state, session_id));
}

// Not raced: the result is ready when the call returns, which leaves no wait for a cancel to
// interrupt.
TrainerAnswer bt_get_panel_series(bt::AppState& state, std::uint64_t session_id) {
  return as_document(bt::bt_get_panel_series(state, session_id));
}

TrainerAnswer bt_get_reveal_chart(bt::AppState& state, std::uint64_t session_id, TfArg tf, std::int64_t bars_back,
                                  std::int64_t bars_after) {
  return as_document(bt::bt_get_reveal_chart(
      state, {.session_id = session_id, .tf = tf.tf, .bars_back = bars_back, .bars_after = bars_after}));
}

boost::asio::awaitable<std::expected<bt::PackStatus, std::string>> bt_pack_start(TrainerState state,
                                                                                std::uint64_t majors,
                                                                                std::uint64_t shitcoins,
                                                                                double min_volume,
                                                                                std::vector<std::string> required) {
  // The executor of the running coroutine can only be obtained by awaiting it, which is why this
  // body is a coroutine although the call below isn't awaited.
  const auto executor = co_await boost::asio::this_coro::executor;
  // `bt_pack_start` is called as an ordinary function, so its braced record may hold strings
  // without being copied into a coroutine frame. The status it returns is the reply.
  co_return bt::bt_pack_start(executor, std::move(state),
                              {.majors = majors,
                               .shitcoins = shitcoins,
                               .min_volume = min_volume,
                               .required = std::move(required)});
}

boost::asio::awaitable<std::expected<bt::RecorderInfo, std::string>> bt_recorder_set(TrainerState state,
                                                                                   RecCfgArg cfg) {
  const auto executor = co_await boost::asio::this_coro::executor;
  // As with the pack, the executor is handed over explicitly and the returned info is answered at
  // once, without a race.
  co_return bt::bt_recorder_set(executor, state, cfg.cfg);
}

TrainerAnswer bt_get_stats(bt::AppState& state, std::optional<std::string> mode, std::optional<std::string> side,
                           std::optional<std::string> tf, std::optional<std::string> tag, std::string group_by) {
  // Absent filters stay absent in the record, while `group_by` must always be given.
  auto report = bt::bt_get_stats(state, {.mode = std::move(mode),
                                         .side = std::move(side),
                                         .tf = std::move(tf),
                                         .tag = std::move(tag),
                                         .group_by = std::move(group_by)});
  // The error check of as_document is repeated here because the report is turned into a document
  // by a free function.
  if (!report) {
    return std::unexpected(std::move(report.error()));
  }
  return bt::stats_report_to_value(*report);
}

}  // namespace kestrune::app
