#include "app/commands/command_table.hpp"

#include <memory>
#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "app/commands/builtin_commands.hpp"
#include "app/commands/data_commands.hpp"
#include "app/commands/trainer_commands.hpp"
#include "app/commands/update_commands.hpp"
#include "app/store_trouble.hpp"
#include "bt/commands/panel.hpp"
#include "bt/commands/recorder_commands.hpp"
#include "bt/commands/small_commands.hpp"
#include "bt/commands/trade_commands.hpp"
#include "bt/pack/pack_commands.hpp"
#include "bt/review/exports.hpp"
#include "commands/alert_commands.hpp"
#include "commands/analyzer_commands.hpp"
#include "commands/book_commands.hpp"
#include "commands/footprint_commands.hpp"
#include "commands/funding_curve.hpp"
#include "commands/history_commands.hpp"
#include "commands/market_caps.hpp"
#include "commands/market_list.hpp"
#include "commands/page_commands.hpp"
#include "commands/positioning_series.hpp"
#include "commands/profile_commands.hpp"
#include "commands/series_commands.hpp"
#include "commands/store_commands.hpp"
#include "commands/watch_commands.hpp"
#include "feeds/feed_commands.hpp"
#include "feeds/flush_status.hpp"
#include "hub/hub.hpp"
#include "hub/view_session.hpp"
#include "news/news_commands.hpp"
#include "onchain/onchain_commands.hpp"
#include "remote/remote_commands.hpp"
#include "stats/get_stats.hpp"
#include "tools/job_commands.hpp"
#include "tools/jobs.hpp"
#include "unbuilt/fixed_answers.hpp"
#include "unlock_docs/docs_commands.hpp"
#include "unlocks/unlock_commands.hpp"
#include "update/pending.hpp"

namespace kestrune::app {

namespace {

using dispatch::at_once;
using dispatch::Command;
using dispatch::in_sent_order;
using dispatch::offered_remotely;
using dispatch::task;
using Hub = std::shared_ptr<hub::Hub>;
using Text = std::string;
using OptText = std::optional<std::string>;
using OptBool = std::optional<bool>;
using OptNumber = std::optional<double>;
using Json = boost::json::value;
using JsonList = boost::json::array;

using unbuilt::accept;
using unbuilt::answer;
using unbuilt::refuse;
using enum unbuilt::Feature;

// The desktop folder comes from the shell's side of the program, as the other `app` commands' folders do.
std::expected<std::string, std::string> analyzer_save(dispatch::AppHandle& /*app*/, commands::AnalyzerHome& home,
                                                      Text id, Text format) {
  // The analyzer_save row points at this adapter, not at the function of the same name in
  // commands. Its two keys, "id" and "format", fill the two texts, while app and home are supplied
  // without a key. Both texts arrive by value and are moved on, home stays a reference to the
  // shared state, and the result or error text goes back unchanged. Unlike the other analyzer
  // rows, this one is not marked offered_remotely, so adding that mark would let a remote browser
  // trigger a save.
  return commands::analyzer_save(home, std::move(id), std::move(format));
}

// The document is made for the moment of the call, using the clock passed in and not one read
// directly, so a different clock gives a different time without a change here. The hub is not used
// in the body, but the parameter still counts: the signature decides which states the row asks
// for, and the refusing bots rows name the Hub as well. Neither parameter has a key in the row, so
// the page sends no arguments.
boost::json::value bots_get(const types::Clock& clock, Hub /*h*/) { return unbuilt::bots_document(clock.now_ms()); }

// Mode and argument keys follow the page's calls; a row's body signature gives the state and argument types.
// offered_remotely: a browser on the remote link may run it too; in_sent_order: there, in the order it sent them.
const Command rows[] = {
    // Shell and logging.
    offered_remotely(task<&ping>("ping")),
    offered_remotely(task<&commands::log_js>("log_js", "level", "msg")),
    at_once<&commands::open_url>("open_url", "url"),
    task<&debug_poll>("debug_poll"),
    task<&commands::debug_save_png>("debug_save_png", "name", "b64"),

    // Market store key-value table, settings and hub upkeep.
    in_sent_order(task<&commands::kv_get>("kv_get", "key")),
    in_sent_order(task<&commands::kv_set>("kv_set", "key", "value")),
    in_sent_order(task<&commands::kv_del>("kv_del", "key")),
    in_sent_order(task<&commands::kv_list>("kv_list", "prefix")),
    offered_remotely(task<&commands::get_settings>("get_settings")),
    offered_remotely(task<&commands::set_settings>("set_settings", "settings")),
    offered_remotely(task<&commands::prune_now>("prune_now")),
    offered_remotely(task<&commands::health>("health")),

    // Watched symbols and the window's view.
    offered_remotely(task<&commands::watchlist>("watchlist")),
    offered_remotely(task<&commands::add_symbol>("add_symbol", "symbol")),
    offered_remotely(task<&commands::remove_symbol>("remove_symbol", "symbol")),
    offered_remotely(task<&commands::set_view>("set_view", "view")),
    offered_remotely(task<&commands::list_markets>("list_markets")),
    offered_remotely(task<&commands::market_caps>("market_caps")),
    offered_remotely(task<&commands::fetch_json>("fetch_json", "url")),

    // User alerts and their fired log.
    offered_remotely(task<&commands::alerts_list>("alerts_list")),
    offered_remotely(task<&commands::alert_save>("alert_save", "alert")),
    offered_remotely(task<&commands::alert_delete>("alert_delete", "id")),
    offered_remotely(task<&commands::alert_log>("alert_log")),
    offered_remotely(task<&commands::alert_clear_log>("alert_clear_log")),

    // Chart candles and tick history.
    offered_remotely(task<&commands::candles>("candles", "symbol", "tfMin", "before")),
    offered_remotely(task<&commands::load_history>("load_history", "symbol", "from", "to")),

    // Footprint, signals, delta and profiles.
    offered_remotely(task<&commands::footprint>("footprint", "symbol", "tfMin", "from", "to", "group", "mask")),
    offered_remotely(task<&commands::footprint_signals>("footprint_signals", "symbol", "tfMin", "from", "to",
                                                         "group", "mask", "cfg")),
    offered_remotely(task<&commands::footprint_signals_live>("footprint_signals_live", "symbol", "tfMin", "group",
                                                              "mask", "cfg")),
    offered_remotely(task<&commands::cvd>("cvd", "symbol", "tfMin", "from", "to", "mode", "param", "usd", "mask")),
    offered_remotely(task<&commands::profile>("profile", "symbol", "from", "to", "group", "mask", "vaPct")),
    offered_remotely(task<&commands::session_profiles>("session_profiles", "symbol", "from", "to", "periodMs",
                                                        "group", "mask", "vaPct")),
    offered_remotely(task<&commands::tpo>("tpo", "symbol", "from", "to", "group", "mask", "periodMs")),
    offered_remotely(task<&commands::tpo_range>("tpo_range", "symbol", "from", "to", "group", "mask")),
    offered_remotely(task<&commands::bar_stats>("bar_stats", "symbol", "tfMin", "from", "to", "mask")),

    // Trades, instruments and stored series.
    offered_remotely(task<&commands::big_trades>("big_trades", "symbol", "from", "to", "minNotional", "mask", "limit")),
    offered_remotely(task<&commands::tick_candles>("tick_candles", "symbol", "tfMs", "from", "to")),
    offered_remotely(task<&commands::tape_snapshot>("tape_snapshot", "symbol", "n")),
    offered_remotely(task<&commands::buffer_info>("buffer_info", "symbol")),
    offered_remotely(task<&commands::book_poll>("book_poll", "symbol", "bucketTicks", "rangePct", "since",
                                                 "liveLevels", "liveBucket")),
    offered_remotely(task<&commands::liquidations>("liquidations", "symbol", "from")),
    offered_remotely(task<&commands::funding_series>("funding_series", "symbol", "from")),
    offered_remotely(task<&commands::oi_series>("oi_series", "symbol", "from", "clean")),
    offered_remotely(task<&commands::symbol_meta>("symbol_meta", "symbol")),
    offered_remotely(task<&commands::symbol_metas>("symbol_metas", "symbol")),
    offered_remotely(task<&commands::funding_curve>("funding_curve", "symbol")),
    offered_remotely(task<&commands::positioning_series>("positioning_series", "symbol", "tfMin", "from")),

    // Market statistics of one symbol.
    offered_remotely(task<&stats::get_stats_command>("get_stats", "symbol")),
    // Overview feeds: the market board, the flush detector, the stored feed events, the news and on-chain settings
    // and the market alert rules.
    offered_remotely(task<&feeds::feeds_board>("feeds_board")),
    offered_remotely(task<&feeds::feeds_flush>("feeds_flush")),
    offered_remotely(task<&feeds::feeds_history>("feeds_history", "kind", "since", "limit", "symbol",
                                                     "hideContracts")),
    offered_remotely(task<&news::feeds_news_get>("feeds_news_get")),
    offered_remotely(task<&news::feeds_news_set>("feeds_news_set", "cfg")),
    offered_remotely(task<&onchain::feeds_onchain_get>("feeds_onchain_get")),
    offered_remotely(task<&onchain::feeds_onchain_set>("feeds_onchain_set", "cfg")),
    offered_remotely(task<&feeds::feeds_rules_get>("feeds_rules_get")),
    offered_remotely(task<&feeds::feeds_rules_set>("feeds_rules_set", "rules")),
    // Token unlocks: the calendar list, the coin list, one coin's views and the user's own entries.
    offered_remotely(task<&unlock_docs::feeds_unlocks>("feeds_unlocks")),
    offered_remotely(task<&unlocks::feeds_unlock_coins>("feeds_unlock_coins")),
    offered_remotely(task<&unlocks::feeds_unlock_coin>("feeds_unlock_coin", "slug")),
    offered_remotely(task<&unlocks::feeds_unlock_market>("feeds_unlock_market", "slug")),
    offered_remotely(task<&unlocks::feeds_unlocks_manual_get>("feeds_unlocks_manual_get")),
    offered_remotely(task<&unlocks::feeds_unlocks_manual_set>("feeds_unlocks_manual_set", "list")),
    // The unlock-document finder: its state, a run, a stop and the user's review of one coin.
    offered_remotely(task<&unlock_docs::feeds_unlock_docs_get>("feeds_unlock_docs_get")),
    offered_remotely(task<&unlock_docs::feeds_unlock_docs_run>("feeds_unlock_docs_run", "step")),
    offered_remotely(task<&unlock_docs::feeds_unlock_docs_stop>("feeds_unlock_docs_stop")),
    offered_remotely(task<&unlock_docs::feeds_unlock_docs_review>("feeds_unlock_docs_review", "review")),

    // The analyzer of past moves and its stored runs.
    offered_remotely(at_once<&commands::analyzer_start>("analyzer_start", "params")),
    offered_remotely(at_once<&commands::analyzer_status>("analyzer_status")),
    offered_remotely(at_once<&commands::analyzer_cancel>("analyzer_cancel")),
    offered_remotely(at_once<&commands::analyzer_runs>("analyzer_runs")),
    offered_remotely(at_once<&commands::analyzer_run>("analyzer_run", "id")),
    offered_remotely(at_once<&commands::analyzer_export>("analyzer_export", "id", "format")),
    at_once<&analyzer_save>("analyzer_save", "id", "format"),

    // The replay trainer: its universe, sessions, replay, trades, journal, settings, case pack and recorder. The loading
    // commands answer "Cancelled" when a cancel arrives while they run, from whichever window or browser sent it.
    offered_remotely(task<&bt_get_majors>("bt_get_majors")),
    offered_remotely(task<&bt_list_shitcoins>("bt_list_shitcoins")),
    offered_remotely(task<&bt_resolve_symbol>("bt_resolve_symbol", "ticker")),
    offered_remotely(task<&bt_set_majors_override>("bt_set_majors_override", "tickers")),
    offered_remotely(task<&bt_start_random>("bt_start_random", "mode", "tf", "historyBars", "blind", "minVolume",
                                            "required")),
    offered_remotely(task<&bt_start_session>("bt_start_session", "mode", "symbol", "startMs", "tf", "historyBars",
                                             "blind")),
    offered_remotely(task<&bt_start_pack_case>("bt_start_pack_case", "mode", "tf", "historyBars", "blind")),
    offered_remotely(task<&bt_get_chart>("bt_get_chart", "sessionId", "tf", "bars")),
    offered_remotely(task<&bt_step>("bt_step", "sessionId", "tf", "n")),
    offered_remotely(task<&bt::bt_get_panel>("bt_get_panel", "sessionId")),
    offered_remotely(at_once<&bt_get_panel_series>("bt_get_panel_series", "sessionId")),
    offered_remotely(at_once<&bt::bt_cancel_load>("bt_cancel_load")),
    offered_remotely(task<&bt_place_plan>("bt_place_plan", "sessionId", "plan", "tf")),
    offered_remotely(at_once<&bt::bt_trade_order>("bt_trade_order", "sessionId", "order")),
    offered_remotely(at_once<&bt::bt_get_trade>("bt_get_trade", "sessionId")),
    offered_remotely(task<&bt_no_trade>("bt_no_trade", "sessionId", "tf")),
    offered_remotely(task<&bt_finish_trade>("bt_finish_trade", "sessionId")),
    offered_remotely(at_once<&bt_get_reveal_chart>("bt_get_reveal_chart", "sessionId", "tf", "barsBack", "barsAfter")),
    offered_remotely(at_once<&bt::bt_get_setting>("bt_get_setting", "key")),
    offered_remotely(at_once<&bt::bt_set_setting>("bt_set_setting", "key", "value")),
    offered_remotely(at_once<&bt::bt_set_offline>("bt_set_offline", "on")),
    offered_remotely(at_once<&bt::bt_pack_status>("bt_pack_status")),
    offered_remotely(task<&bt_pack_start>("bt_pack_start", "majors", "shitcoins", "minVolume", "required")),
    offered_remotely(at_once<&bt::bt_pack_cancel>("bt_pack_cancel")),
    offered_remotely(at_once<&bt::bt_pack_clear>("bt_pack_clear")),
    offered_remotely(at_once<&bt::bt_pack_reset_used>("bt_pack_reset_used")),
    offered_remotely(at_once<&bt_get_stats>("bt_get_stats", "mode", "side", "tf", "tag", "groupBy")),
    offered_remotely(at_once<&bt::bt_export_csv>("bt_export_csv")),
    offered_remotely(at_once<&bt::bt_export_review>("bt_export_review")),
    offered_remotely(at_once<&bt::bt_recorder_get>("bt_recorder_get")),
    // A task, so the recorder it may start gets the runtime the command runs on.
    offered_remotely(task<&bt_recorder_set>("bt_recorder_set", "cfg")),

    // Self-update.
    task<&update_check>("update_check"),
    task<&update_install>("update_install"),

    // Tool jobs: the market scan and coin analyses in the background.
    offered_remotely(task<&tools::tool_scan_start>("tool_scan_start", "modes", "minVolume")),
    offered_remotely(task<&tools::tool_analysis_start>("tool_analysis_start", "tickers")),
    offered_remotely(task<&tools::tool_job_get>("tool_job_get", "jobId", "wait", "since")),
    offered_remotely(task<&tools::tool_job_cancel>("tool_job_cancel", "jobId")),

    // Data folder.
    task<&data_info>("data_info"),
    task<&data_wipe_current>("data_wipe_current"),
    task<&data_wipe_legacy>("data_wipe_legacy"),
    // A market store this run could not open, and a fresh one in its place.
    at_once<&store_trouble>("store_trouble"),
    task<&store_move_aside>("store_move_aside"),

    // Bitunix trading: not part of this version.
    task<&answer<&unbuilt::bitunix_status_document>>("bitunix_status"),
    at_once<&answer<&unbuilt::bitunix_automation_document, Hub>>("bitunix_auto_get"),
    task<&refuse<bitunix, Hub, bool>>("bitunix_auto_set", "on"),
    task<&refuse<bitunix, Hub>>("bitunix_refresh"),
    task<&refuse<bitunix, Hub, Text, Text, OptNumber, OptNumber>>("bitunix_preview", "bot", "id", "marginUsd",
                                                                  "leverage"),
    task<&refuse<bitunix, Hub, Text, Text, double, double>>("bitunix_open", "bot", "id", "marginUsd", "leverage"),
    task<&refuse<bitunix, Hub, Text, Text>>("bitunix_place_tps", "bot", "id"),
    task<&refuse<bitunix, Text, Text>>("bitunix_set_keys", "apiKey", "secret"),
    at_once<&accept<>>("bitunix_clear_keys"),

    // Bots: not part of this version.
    offered_remotely(at_once<&bots_get>("bots_get")),
    offered_remotely(at_once<&refuse<bots, Hub, Text>>("bots_scan", "bot")),
    offered_remotely(at_once<&refuse<bots, Hub, Text, Text>>("bots_close", "bot", "id")),
    offered_remotely(at_once<&refuse<bots, Hub, Text, Json>>("bots_sizing", "bot", "sizing")),
    offered_remotely(at_once<&refuse<bots, Hub, Text>>("bots_restart", "bot")),

    // Discord posting and share cards: not part of this version.
    at_once<&answer<&unbuilt::discord_status_document, OptText>>("discord_status", "channel"),
    at_once<&answer<&unbuilt::discord_status_document, OptText>>("discord_clear", "channel"),
    task<&refuse<discord, OptText, OptText, OptBool, OptBool>>("discord_set", "channel", "webhook", "on", "updates"),
    task<&refuse<discord, OptText>>("discord_test", "channel"),
    task<&refuse<discord, OptText>>("discord_weekly", "channel"),
    at_once<&refuse<discord, Json>>("share_card_save", "card"),
    task<&refuse<discord, Json>>("share_card_post", "card"),

    // Funding Arb: not part of this version.
    at_once<&refuse<fundarb, Hub>>("fundarb_settings_get"),
    at_once<&refuse<fundarb, Hub, Json>>("fundarb_settings_set", "settings"),
    at_once<&refuse<fundarb, Hub>>("fundarb_opps"),
    at_once<&refuse<fundarb, Hub>>("fundarb_paper"),
    at_once<&refuse<fundarb, Hub>>("fundarb_paper_reset"),
    at_once<&refuse<fundarb, Hub, Text>>("fundarb_payments", "id"),
    at_once<&refuse<fundarb, Hub>>("fundarb_report"),
    at_once<&refuse<fundarb, Hub>>("fundarb_csv"),
    at_once<&refuse<fundarb, Hub>>("fundarb_save_csv"),

    // Remote access for browsers on the user's network; browsers themselves cannot change it.
    at_once<&remote::remote_status_command>("remote_status"),
    task<&remote::remote_set_command>("remote_set", "enabled", "port", "tailscaleOnly"),
    task<&remote::remote_new_token_command>("remote_new_token"),

    // Control API for outside programs: not part of this version.
    at_once<&answer<&unbuilt::control_status_document>>("control_status"),
    at_once<&refuse<control, bool>>("control_set", "enabled"),
    at_once<&accept<>>("control_ui_ready"),
    at_once<&accept<JsonList>>("control_tabs_sync", "tabs"),
    at_once<&accept<Text, Json>>("control_open_reply", "reqId", "answer"),
};

}  // namespace

// Returns a view of the array above with its length, without copying the rows, so a row added
// there needs no count changed here. The array lives as long as the program, so the view does not
// dangle, and its elements are const, so a caller cannot alter a row. Keys in a row stand for the
// arguments in the order of the body's parameters, with states left out: bitunix_auto_set takes a
// Hub and a bool but lists only "on". Reordering a body's parameters therefore means reordering
// its keys too.
std::span<const Command> command_table() { return rows; }

}  // namespace kestrune::app
