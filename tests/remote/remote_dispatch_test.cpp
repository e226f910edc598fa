#include "remote/remote_dispatch.hpp"

#include <cmath>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "remote/remote_request.hpp"
#include "remote/remote_state.hpp"
#include "support/command_harness.hpp"
#include "support/run_co.hpp"

namespace kestrune::remote {
namespace {

class RemoteDispatch : public ::testing::Test {
protected:
  RemoteDispatch() { harness_.manage_placeholder_hub(); }

  // The reply text a browser gets for the request.
  std::string answer(std::string_view cmd, std::string_view args_json, boost::json::value id = 1) {
    auto outcome = kestrune::testing::run_co(
        io_, remote_dispatch(harness_.dispatcher(), std::string(cmd), boost::json::parse(args_json)));
    return reply_text(id, outcome);
  }

  kestrune::testing::CommandHarness harness_{app::command_table()};
  boost::asio::io_context io_;
};

TEST_F(RemoteDispatch, OfferedNamesRunTheirRowsOthersAreUnknown) {
  struct Case {
    std::string_view name, cmd, args, reply;
  };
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
  const auto before = process_remote_state().settings();
  (void)answer("remote_set", R"({"enabled":true,"port":2000,"tailscaleOnly":true})");
  (void)answer("remote_new_token", "{}");
  EXPECT_EQ(process_remote_state().settings(), before);
  EXPECT_FALSE(process_remote_state().running());
}

TEST(ReplyText, EchoesTheIdAndWritesNonFiniteNumbersAsNull) {
  struct Case {
    std::string_view name;
    boost::json::value id;
    Outcome outcome;
    std::string_view text;
  };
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
