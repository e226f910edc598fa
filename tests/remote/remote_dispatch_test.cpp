/*
 * Checks what a browser gets when it sends a command over the remote link. browser_reply runs
 * remote_dispatch to its end and joins the reply frame into one text, which the tests compare with
 * the expected JSON. One fixture uses a placeholder hub, the other a started rig with a real
 * store. The command table is compared with the list remote_names, so a row cannot become remote
 * unnoticed. The ReplyText test calls the reply writer directly, without a dispatcher.
 */
#include "remote/remote_dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "hub/hub_rig.hpp"
#include "remote/remote_request.hpp"
#include "remote/remote_state.hpp"
#include "support/command_harness.hpp"
#include "support/run_co.hpp"

namespace kestrune::remote {
namespace {

const dispatch::StateRegistry no_session_state;

// The reply text a browser gets for the request.
std::string browser_reply(boost::asio::io_context& io, const dispatch::Dispatcher& commands, std::string_view cmd,
                          std::string_view args_json) {
  // run_co drives the coroutine on io until its outcome is there, so the caller gets a plain
  // value. The arguments are parsed first, and malformed args_json throws before anything is
  // dispatched.
  auto reply = kestrune::testing::run_co(
      io, remote_dispatch(commands, no_session_state, std::string(cmd), boost::json::parse(args_json)));
  // Each reply made here has id 1, hence the "id":1 in the expected texts. A frame can hold part
  // of its text in slices after the payload, so both are joined to get all that is sent.
  const auto frame = reply_frame(1, std::move(reply));
  return frame.payload + frame.slices.flatten();
}

// The rows a browser may run on the remote link. A name joins or leaves this list only with a decision to
// offer it (or not) on the user's other devices.
const std::vector<std::string_view> remote_names{
    "add_symbol", "alert_clear_log", "alert_delete", "alert_log", "alert_save", "alerts_list", "analyzer_cancel",
    "analyzer_export", "analyzer_run", "analyzer_runs", "analyzer_start", "analyzer_status", "bar_stats",
    "big_trades", "book_poll", "bots_close", "bots_get", "bots_restart", "bots_scan", "bots_sizing", "bt_cancel_load",
    "bt_export_csv", "bt_export_review", "bt_finish_trade", "bt_get_chart", "bt_get_majors", "bt_get_panel",
    "bt_get_panel_series", "bt_get_reveal_chart", "bt_get_setting", "bt_get_stats", "bt_get_trade", "bt_list_shitcoins", "bt_no_trade", "bt_pack_cancel",
    "bt_pack_clear", "bt_pack_reset_used", "bt_pack_start", "bt_pack_status", "bt_place_plan", "bt_recorder_get", "bt_recorder_set", "bt_resolve_symbol", "bt_set_majors_override", "bt_set_offline",
    "bt_set_setting", "bt_start_pack_case", "bt_start_random", "bt_start_session", "bt_step", "bt_trade_order",
    "buffer_info", "candles", "cvd", "feeds_board", "feeds_flush", "feeds_history", "feeds_news_get", "feeds_news_set",
    "feeds_onchain_get", "feeds_onchain_set", "feeds_rules_get", "feeds_rules_set", "feeds_unlock_coin",
    "feeds_unlock_coins", "feeds_unlock_docs_get", "feeds_unlock_docs_review", "feeds_unlock_docs_run",
    "feeds_unlock_docs_stop", "feeds_unlock_market", "feeds_unlocks", "feeds_unlocks_manual_get",
    "feeds_unlocks_manual_set", "fetch_json", "footprint", "footprint_signals", "footprint_signals_live",
    "funding_curve", "funding_series", "get_settings", "get_stats", "health", "kv_del", "kv_get", "kv_list",
    "kv_set", "liquidations", "list_markets", "load_history", "log_js", "market_caps", "oi_series", "ping",
    "positioning_series", "profile", "prune_now", "remove_symbol", "session_profiles", "set_settings", "set_view",
    "symbol_meta", "symbol_metas", "tape_snapshot", "tick_candles", "tool_analysis_start", "tool_job_cancel",
    "tool_job_get", "tool_scan_start", "tpo", "tpo_range", "watchlist",
};

class RemoteDispatch : public ::testing::Test {
protected:
  RemoteDispatch() { harness_.manage_placeholder_hub(); }
  std::string answer(std::string_view cmd, std::string_view args_json) {
    return browser_reply(io_, harness_.dispatcher(), cmd, args_json);
  }

  kestrune::testing::CommandHarness harness_{app::command_table()};
  boost::asio::io_context io_;
};

TEST_F(RemoteDispatch, OfferedNamesRunTheirRowsOthersAreUnknown) {
  struct Case {
    std::string_view name, cmd, args, reply;
  };
  // Replies are compared as whole texts, so an extra member or another member order fails too. The
  // order is by byte: error, id, ok, value.
  const Case cases[] = {
      {"ping", "ping", "{}", R"({"id":1,"ok":true,"value":"pong"})"},
      {"ping_any_args", "ping", R"([1,2])", R"({"id":1,"ok":true,"value":"pong"})"},
      {"capital_letter", "Ping", "{}", R"({"error":"unknown command 'Ping'","id":1,"ok":false})"},
      {"empty_name", "", "{}", R"({"error":"unknown command ''","id":1,"ok":false})"},
      // Desktop-only rows exist in the table but are not offered.
      {"data_wipe", "data_wipe_current", "{}",
       R"({"error":"unknown command 'data_wipe_current'","id":1,"ok":false})"},
      {"remote_set", "remote_set", R"({"enabled":true,"port":2000})",
       R"({"error":"unknown command 'remote_set'","id":1,"ok":false})"},
      {"remote_new_token", "remote_new_token", "{}",
       R"({"error":"unknown command 'remote_new_token'","id":1,"ok":false})"},
      {"remote_status", "remote_status", "{}", R"({"error":"unknown command 'remote_status'","id":1,"ok":false})"},
      {"open_url", "open_url", R"({"url":"https://a.b"})",
       R"({"error":"unknown command 'open_url'","id":1,"ok":false})"},
      // The reply's objects are sorted: the row writes "ts" before "bots".
      {"sorted_value", "bots_get", "{}", R"({"id":1,"ok":true,"value":{"bots":[],"ts":1700000000000}})"},
      // Arguments are read in row order; the first that fails is named and the body does not run.
      {"first_missing_named", "bots_close", "{}",
       R"({"error":"bad argument 'bot': invalid type: null, expected a string","id":1,"ok":false})"},
      {"second_missing_named", "bots_close", R"({"bot":"a"})",
       R"({"error":"bad argument 'id': invalid type: null, expected a string","id":1,"ok":false})"},
      {"args_not_object", "bots_scan", R"("a")",
       R"({"error":"bad argument 'bot': invalid type: null, expected a string","id":1,"ok":false})"},
      {"body_refuses", "bots_close", R"({"bot":"a","id":"b"})",
       R"({"error":"the bots are not part of this version of Kestrune","id":1,"ok":false})"},
      {"json_argument_takes_null", "bots_sizing", R"({"bot":"a"})",
       R"({"error":"the bots are not part of this version of Kestrune","id":1,"ok":false})"},
      {"wrong_type", "log_js", R"({"level":"info","msg":5})",
       R"({"error":"bad argument 'msg': invalid type: integer `5`, expected a string","id":1,"ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer(c.cmd, c.args), c.reply);
  }
}

TEST_F(RemoteDispatch, DesktopSettingsCommandsChangeNothingFromABrowser) {
  // The state belongs to the whole process, so it is compared with what it was before and not with
  // fixed values. The replies are ignored because the test above already checks them; what counts
  // here is that neither call reached the settings.
  const auto before = process_remote_state().settings();
  (void)answer("remote_set", R"({"enabled":true,"port":2000,"tailscaleOnly":true})");
  (void)answer("remote_new_token", "{}");
  EXPECT_EQ(process_remote_state().settings(), before);
  EXPECT_FALSE(process_remote_state().running());
}

// The browser's rows on a hub with a real market store: the remote road's argument texts in reading order, and
// the same bodies as the window's, the managed keys included.
class RemoteDispatchOnAHub : public ::testing::Test {
protected:
  RemoteDispatchOnAHub() {
    rig_.start();
    harness_.manage_hub(rig_.hub_handle());
  }
  std::string answer(std::string_view cmd, std::string_view args_json) {
    return browser_reply(io_, harness_.dispatcher(), cmd, args_json);
  }
  // Reads straight from the store, past the command rows, so a test can see a value that kv_get
  // hides from a browser.
  std::optional<std::string> stored(const std::string& key) { return rig_.hub().store()->kv_get(key); }

  // Keep this before harness_: members are destroyed in reverse order, so the harness, which was
  // given the rig's hub, goes before the rig does.
  hub::testing::HubRig rig_{hub::testing::silent_streams()};
  kestrune::testing::CommandHarness harness_{app::command_table()};
  boost::asio::io_context io_;
};

// The table's flags are the whole contract: every row offered remotely answers a browser (here its first
// argument's error, or the body's answer when it has none), every other row is refused as unknown before its
// body runs, and the rows run in sent order are the key-value ones.
TEST_F(RemoteDispatchOnAHub, TheTableOffersItsRemoteRowsAndRefusesTheOthers) {
  std::vector<std::string_view> offered, ordered;
  for (const auto& row : app::command_table()) {
    if (row.remote) {
      offered.push_back(row.name);
    }
    if (row.ordered) {
      ordered.push_back(row.name);
    }
    // A row may be marked ordered only if it is also remote; the reverse is not required.
    EXPECT_TRUE(row.remote || !row.ordered) << row.name;
  }
  // The table's own order is not part of the check, so the names are sorted first. remote_names is
  // compared as it stands, so a new name must be put at its place in byte order, where an
  // underscore comes before small letters: alert_save stands before alerts_list.
  std::ranges::sort(offered);
  std::ranges::sort(ordered);
  EXPECT_EQ(offered, remote_names);
  EXPECT_EQ(ordered, (std::vector<std::string_view>{"kv_del", "kv_get", "kv_list", "kv_set"}));

  const auto unknown = [](std::string_view name) {
    return fmt::format(R"({{"error":"unknown command '{}'","id":1,"ok":false}})", name);
  };
  for (const auto& row : app::command_table()) {
    // These two start work against outside services; their own tests run them against the fakes.
    if (row.name == "analyzer_start" || row.name == "tool_scan_start") {
      continue;
    }
    SCOPED_TRACE(row.name);
    // A JSON string has no members to read arguments from. Remote rows without arguments run their
    // body for real, one after another on the same rig, so a new row of that kind must be fit to
    // run in a test or join the two skipped above.
    const auto reply = answer(row.name, R"("junk")");
    if (row.remote) {
      // Only the refusal as unknown is ruled out; the reply may be a value or some other error,
      // depending on the row.
      EXPECT_NE(reply, unknown(row.name));
    } else {
      EXPECT_EQ(reply, unknown(row.name));
    }
  }
}

TEST_F(RemoteDispatchOnAHub, ArgumentsAreReadInOrderAndTheBodyRunsOnlyWhenAllAreRead) {
  struct Case {
    std::string_view name, cmd, args, error;
  };
  // A required argument that is null counts as missing, names match by exact case, and a number
  // written with a point or exponent is no i64 even when whole. The u32 range ends at 4294967295:
  // that mask reaches the body, and 4294967296 is refused. The other way round is allowed, as
  // vaPct takes the integer 100 where a float is meant.
  const Case cases[] = {
      // Both ends missing: the first in reading order is named.
      {"from_and_to_missing", "footprint", R"({"symbol":"BTCUSDT","tfMin":5,"group":1,"mask":1})",
       "bad argument 'from': invalid type: null, expected i64"},
      {"to_missing", "footprint", R"({"symbol":"BTCUSDT","tfMin":5,"from":0,"group":1,"mask":1})",
       "bad argument 'to': invalid type: null, expected i64"},
      {"to_null", "footprint", R"({"symbol":"BTCUSDT","tfMin":5,"from":0,"to":null,"group":1,"mask":1})",
       "bad argument 'to': invalid type: null, expected i64"},
      {"name_in_other_case", "candles", R"({"symbol":"BTCUSDT","TfMin":5})",
       "bad argument 'tfMin': invalid type: null, expected i64"},
      {"whole_float", "candles", R"({"symbol":"BTCUSDT","tfMin":5.0})",
       "bad argument 'tfMin': invalid type: floating point `5.0`, expected i64"},
      {"exponent", "candles", R"({"symbol":"BTCUSDT","tfMin":1e3})",
       "bad argument 'tfMin': invalid type: floating point `1000.0`, expected i64"},
      {"optional_wrong_type", "candles", R"({"symbol":"BTCUSDT","tfMin":5,"before":"now"})",
       "bad argument 'before': invalid type: string \"now\", expected i64"},
      {"unsigned_negative", "bar_stats", R"({"symbol":"BTCUSDT","tfMin":5,"from":0,"to":1,"mask":-1})",
       "bad argument 'mask': invalid value: integer `-1`, expected u32"},
      {"mask_too_wide", "bar_stats", R"({"symbol":"BTCUSDT","tfMin":5,"from":0,"to":1,"mask":4294967296})",
       "bad argument 'mask': invalid value: integer `4294967296`, expected u32"},
      {"boolean_as_text", "cvd",
       R"({"symbol":"BTCUSDT","tfMin":5,"from":0,"to":1,"mode":"m","param":0,"usd":"true","mask":1})",
       "bad argument 'usd': invalid type: string \"true\", expected a boolean"},
      {"size_negative", "tape_snapshot", R"({"symbol":"BTCUSDT","n":-1})",
       "bad argument 'n': invalid value: integer `-1`, expected u64"},
      {"args_an_array", "load_history", R"(["BTCUSDT",0,1])",
       "bad argument 'symbol': invalid type: null, expected a string"},
      // All read: the body answers with its own text.
      {"widest_mask_reaches_the_body", "bar_stats",
       R"({"symbol":"BTCUSDT","tfMin":5,"from":0,"to":1,"mask":4294967295})", "BTCUSDT is not on the watchlist"},
      {"integer_as_float_reaches_the_body", "profile",
       R"({"symbol":"BTCUSDT","from":0,"to":1,"group":1,"mask":1,"vaPct":100})", "BTCUSDT is not on the watchlist"},
      {"hostile_symbol_reaches_the_body", "candles", R"({"symbol":"../BTC&x","tfMin":5})", "invalid symbol"},
      {"tfMin_0_reaches_the_body", "candles", R"({"symbol":"BTCUSDT","tfMin":0})",
       "invalid timeframe 0 (expected 1 to 2102400 minutes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases hold the bare error text, and serialize adds the escapes, as for the quotes around
    // now. The object keeps its members in the order written here, so they must stay sorted as in
    // a reply.
    boost::json::object want{{"error", c.error}, {"id", 1}, {"ok", false}};
    EXPECT_EQ(answer(c.cmd, c.args), boost::json::serialize(want));
  }
  // No case may have left work in the venue's history lanes. That includes load_history, whose
  // array holds usable values by position but must be refused before the body runs.
  EXPECT_TRUE(rig_.venue(types::VenueId::binance).history_lanes().empty());
}

TEST_F(RemoteDispatchOnAHub, TheStoreAndSettingsRowsKeepTheWindowsRules) {
  struct Step {
    std::string_view cmd, args, reply;
  };
  // The steps share one store and run from top to bottom. The kv_set with a number must store
  // nothing, so the next kv_get of a still gives null; once the empty text is stored it gives ""
  // instead, which keeps an empty value apart from a missing one. In the same way get_settings
  // reads back what set_settings wrote.
  const Step steps[] = {
      {"kv_get", R"({"key":"never"})", R"({"id":1,"ok":true,"value":null})"},
      {"kv_set", R"({"key":"a","value":5})",
       R"({"error":"bad argument 'value': invalid type: integer `5`, expected a string","id":1,"ok":false})"},
      {"kv_get", R"({"key":"a"})", R"({"id":1,"ok":true,"value":null})"},
      {"kv_set", R"({"key":"a","value":""})", R"({"id":1,"ok":true,"value":null})"},
      {"kv_get", R"({"key":"a"})", R"({"id":1,"ok":true,"value":""})"},
      {"kv_list", R"({"prefix":"a"})", R"({"id":1,"ok":true,"value":[["a",""]]})"},
      // The access code's own key stays out of a browser's reach.
      {"kv_set", R"({"key":"remote","value":"{}"})",
       R"({"error":"this key is managed by Kestrune","id":1,"ok":false})"},
      {"kv_del", R"({"key":"remote"})", R"({"error":"this key is managed by Kestrune","id":1,"ok":false})"},
      {"kv_get", R"({"key":"remote"})", R"({"id":1,"ok":true,"value":null})"},
      {"kv_list", R"({"prefix":"re"})", R"({"id":1,"ok":true,"value":[]})"},
      // The record's members come back sorted.
      {"set_settings", R"({"settings":{"session_off_ms":3600000,"retention_days":9,"max_symbols":12}})",
       R"({"id":1,"ok":true,"value":null})"},
      {"get_settings", "{}",
       R"({"id":1,"ok":true,"value":{"max_symbols":12,"retention_days":9,"session_off_ms":3600000}})"},
  };
  // Written past the commands, so the key really exists while the steps run. Otherwise the null
  // from kv_get and the empty list for the prefix re would prove nothing, as a missing key gives
  // the same.
  rig_.hub().store()->kv_set("remote", "stored");
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.cmd) + " " + std::string(step.args));
    EXPECT_EQ(answer(step.cmd, step.args), step.reply);
  }
  // Neither the kv_set nor the kv_del of this key may have touched the value.
  EXPECT_EQ(stored("remote"), "stored");
}

// Every object's members in ascending byte order, at every level.
bool keys_ascending(const boost::json::value& value) {
  // The order of the elements is free, but each is checked by this same function, so objects
  // inside arrays count too. A value that is neither array nor object passes.
  if (const auto* array = value.if_array()) {
    return std::ranges::all_of(*array, keys_ascending);
  }
  const auto* object = value.if_object();
  if (object == nullptr) {
    return true;
  }
  std::string_view last;
  for (const auto& member : *object) {
    // Each name must be greater than the one before, so an equal one fails as well. The test for
    // an empty last lets the first member through: with members a and b, a passes because last is
    // still empty, and b because it is greater than a.
    if (member.key() <= last && !last.empty()) {
      return false;
    }
    last = member.key();
    if (!keys_ascending(member.value())) {
      return false;
    }
  }
  return true;
}

// A footprint goes to the browser from its slices, kept bars and all, without being read and written again: the
// frame holds the window's very reply text, already in the browser's member order, whatever the kept bars cover.
// Read and written again, its numbers would not all come back: the JSON reader rounds some long ones off by a unit
// in the last place.
TEST_F(RemoteDispatchOnAHub, AFootprintFrameHoldsTheWindowsReplyText) {
  hub::testing::fill_history(rig_, "BTCUSDT", /*hours=*/3);
  struct Case {
    const char* name;
    std::int64_t from_h;  // hours before now
    std::int64_t to_h;
    bool history_trade;  // first: a trade of the first hour comes in, which moves the symbol's epoch
  };
  // The order matters, as each case meets what the earlier ones left behind. The first asks for
  // three hours, the second for the same again, the third reaches one hour further back, the
  // fourth needs only the hour from 2 to 1 hours ago, and the last repeats the first range after
  // an old trade came in.
  const Case cases[] = {
      {"cold", 3, 0, false},
      {"every closed bar kept", 3, 0, false},
      {"wider, partly kept", 4, 0, false},
      {"inside the kept bars", 2, 1, false},
      {"after the epoch moved", 3, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.history_trade) {
      // Three hours are 10,800,000 ms, so this trade lies 1 ms inside the range that starts there,
      // in a span the earlier cases have already asked for.
      rig_.hub().ingest_trade(types::Trade{.symbol = "BTCUSDT", .px = 101, .sz = 0.5,
                                           .ts = rig_.now_ms() - 3 * 3'600'000 + 1, .id = 1'000'000, .side = 1,
                                           .venue = types::VenueId::binance},
                              /*live=*/false);
    }
    const boost::json::object args{{"symbol", "BTCUSDT"}, {"tfMin", 1},
                                   {"from", rig_.now_ms() - c.from_h * 3'600'000},
                                   {"to", rig_.now_ms() - c.to_h * 3'600'000}, {"group", 1}, {"mask", 65535}};
    // The browser's request goes before the window's, so it is the one that meets the state named
    // by the case.
    auto remote = kestrune::testing::run_co(io_, remote_dispatch(harness_.dispatcher(), no_session_state, "footprint", args));
    // The outcome must hold finished text and not a parsed JSON value. This is checked before
    // reply_frame, which takes the outcome by move.
    ASSERT_TRUE(std::holds_alternative<types::SharedText>(remote));
    const auto frame = reply_frame(7, std::move(remote));
    const auto window = harness_.call("footprint", args);
    ASSERT_TRUE(window) << window.error();
    const std::string text = window->flatten();
    const std::string sent = frame.payload + frame.slices.flatten();
    // The frame adds only the envelope: the id and ok members in front and one closing brace
    // behind, with the window's bytes unchanged between them.
    EXPECT_EQ(sent, R"({"id":7,"ok":true,"value":)" + text + "}");
    const auto value = boost::json::parse(sent);
    EXPECT_TRUE(keys_ascending(value));
    // Keeps two empty replies from passing as equal. Even the narrowest case spans 60 minutes at
    // one minute a bar, well above the 30 asked for.
    EXPECT_GT(value.at("value").at("bars").as_array().size(), 30U);
  }
}

TEST(ReplyText, EchoesTheIdAndWritesNonFiniteNumbersAsNull) {
  struct Case {
    std::string_view name;
    boost::json::value id;
    Outcome outcome;
    std::string_view text;
  };
  // The id comes back as whatever JSON value was sent, and an object used as id has its members
  // sorted like the rest. JSON has no NaN or infinity, so both become null. In the failure case
  // the quotes around job are escaped.
  const Case cases[] = {
      {"string_id", "a", boost::json::value(nullptr), R"({"id":"a","ok":true,"value":null})"},
      {"object_id", boost::json::parse(R"({"z":1,"a":[2]})"), boost::json::value(1),
       R"({"id":{"a":[2],"z":1},"ok":true,"value":1})"},
      {"no_id", nullptr, boost::json::value(true), R"({"id":null,"ok":true,"value":true})"},
      {"nan", 7, boost::json::value{{"b", std::nan("")}, {"a", INFINITY}},
       R"({"id":7,"ok":true,"value":{"a":null,"b":null}})"},
      {"failure", 7, std::unexpected(std::string("no \"job\"")), R"({"error":"no \"job\"","id":7,"ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_text(c.id, c.outcome), c.text);
  }
}

}  // namespace
}  // namespace kestrune::remote
