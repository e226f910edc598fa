#include "remote/remote_dispatch.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

namespace kestrune::remote {
namespace {

// Sorted, for the binary search.
constexpr std::array<std::string_view, 110> offered_names{
    "add_symbol",
    "alert_clear_log",
    "alert_delete",
    "alert_log",
    "alert_save",
    "alerts_list",
    "analyzer_cancel",
    "analyzer_export",
    "analyzer_run",
    "analyzer_runs",
    "analyzer_start",
    "analyzer_status",
    "bar_stats",
    "big_trades",
    "book_poll",
    "bots_close",
    "bots_get",
    "bots_restart",
    "bots_scan",
    "bots_sizing",
    "bt_cancel_load",
    "bt_export_csv",
    "bt_export_review",
    "bt_finish_trade",
    "bt_get_chart",
    "bt_get_majors",
    "bt_get_panel",
    "bt_get_panel_series",
    "bt_get_reveal_chart",
    "bt_get_setting",
    "bt_get_stats",
    "bt_get_trade",
    "bt_list_shitcoins",
    "bt_no_trade",
    "bt_pack_cancel",
    "bt_pack_clear",
    "bt_pack_reset_used",
    "bt_pack_start",
    "bt_pack_status",
    "bt_place_plan",
    "bt_recorder_get",
    "bt_recorder_set",
    "bt_resolve_symbol",
    "bt_set_majors_override",
    "bt_set_offline",
    "bt_set_setting",
    "bt_start_pack_case",
    "bt_start_random",
    "bt_start_session",
    "bt_step",
    "bt_trade_order",
    "buffer_info",
    "candles",
    "cvd",
    "feeds_board",
    "feeds_flush",
    "feeds_history",
    "feeds_news_get",
    "feeds_news_set",
    "feeds_onchain_get",
    "feeds_onchain_set",
    "feeds_rules_get",
    "feeds_rules_set",
    "feeds_unlock_coin",
    "feeds_unlock_coins",
    "feeds_unlock_docs_get",
    "feeds_unlock_docs_review",
    "feeds_unlock_docs_run",
    "feeds_unlock_docs_stop",
    "feeds_unlock_market",
    "feeds_unlocks",
    "feeds_unlocks_manual_get",
    "feeds_unlocks_manual_set",
    "fetch_json",
    "footprint",
    "footprint_signals",
    "footprint_signals_live",
    "funding_curve",
    "funding_series",
    "get_settings",
    "get_stats",
    "health",
    "kv_del",
    "kv_get",
    "kv_list",
    "kv_set",
    "liquidations",
    "list_markets",
    "load_history",
    "log_js",
    "market_caps",
    "oi_series",
    "ping",
    "positioning_series",
    "profile",
    "prune_now",
    "remove_symbol",
    "session_profiles",
    "set_settings",
    "symbol_meta",
    "symbol_metas",
    "tape_snapshot",
    "tick_candles",
    "tool_analysis_start",
    "tool_job_cancel",
    "tool_job_get",
    "tool_scan_start",
    "tpo",
    "tpo_range",
    "watchlist",
};
static_assert(std::ranges::is_sorted(offered_names));

std::string unknown_command_text(std::string_view name) { return fmt::format("unknown command '{}'", name); }

// The row answers JSON text with records in their field order; the reply is a value whose objects get sorted
// when it is written. A sliced text is already in that order.
RemoteReply to_remote_reply(dispatch::Reply reply) {
  if (!reply) {
    return Outcome(std::unexpected(std::move(reply.error())));
  }
  if (auto* slices = reply->slices()) {
    return std::move(*slices);
  }
  boost::system::error_code ec;
  auto value = boost::json::parse(std::move(*reply).flatten(), ec);
  if (ec) {
    return Outcome(std::unexpected(fmt::format("result is not JSON: {}", ec.message())));
  }
  return Outcome(std::move(value));
}

}  // namespace

bool offered_remotely(std::string_view name) { return std::ranges::binary_search(offered_names, name); }

boost::asio::awaitable<RemoteReply> remote_dispatch(const dispatch::Dispatcher& commands, std::string name,
                                                boost::json::value args) {
  const dispatch::Command* command = offered_remotely(name) ? commands.find(name) : nullptr;
  if (command == nullptr) {
    co_return Outcome(std::unexpected(unknown_command_text(name)));
  }
  const dispatch::Payload payload(std::move(args));
  dispatch::Reply reply;
  std::exception_ptr fault;
  try {
    reply = co_await command->run_remote(*command, commands.context(), payload);
  } catch (...) {
    fault = std::current_exception();
  }
  if (fault) {
    co_await dispatch::rethrow_if_aborted(fault);
    co_return Outcome(std::unexpected(dispatch::report_command_fault(command->name, std::move(fault))));
  }
  co_return to_remote_reply(std::move(reply));
}

}  // namespace kestrune::remote
