// Rules every row of the real command table keeps, and the commands that live beside the dispatcher.
#include "app/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "alerts/alert_def.hpp"
#include "dispatch/command_typings.hpp"
#include "support/command_harness.hpp"
#include "types/market_records.hpp"
#include "types/settings.hpp"

namespace kestrune::app {
namespace {

using testing::CommandHarness;
using testing::reply_text;

bool is_command_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// Argument keys are camelCase: no underscores, starting lower case.
bool is_argument_key(std::string_view key) {
  return !key.empty() && key.front() >= 'a' && key.front() <= 'z' && key.find('_') == std::string_view::npos;
}

TEST(CommandTable, EveryRowIsWellFormed) {
  std::set<std::string_view> names;
  for (const dispatch::Command& command : command_table()) {
    SCOPED_TRACE(command.name);
    EXPECT_TRUE(names.insert(command.name).second) << "duplicate";
    EXPECT_GE(command.name.size(), dispatch::min_command_name_bytes);
    EXPECT_LE(command.name.size(), dispatch::max_command_name_bytes);
    EXPECT_TRUE(is_command_name(command.name));
    EXPECT_EQ(command.mode == dispatch::Mode::at_once, command.run_at_once != nullptr);
    EXPECT_EQ(command.mode == dispatch::Mode::task, command.run_task != nullptr);
    EXPECT_NE(command.run_remote, nullptr);  // the remote dispatcher decides whether it is offered
    for (auto key : command.keys) {
      if (!key.empty()) {
        EXPECT_TRUE(is_argument_key(key)) << key;
      }
    }
  }
}

// The page's typings hold each row's reply: a record as its own script type, alone, in a list or beside null.
TEST(CommandTable, TypingsGiveEachReplyItsType) {
  const std::string text = dispatch::command_typings(command_table());
  const auto replies_at = text.find("export type CommandReplies = {\n");
  ASSERT_NE(replies_at, std::string::npos);
  const std::string_view replies = std::string_view(text).substr(replies_at);
  for (const auto& line : {fmt::format("\n  get_settings: {};\n", types::Settings::script_type),
                           fmt::format("\n  alerts_list: {}[];\n", alerts::AlertDef::script_type),
                           fmt::format("\n  symbol_meta: {} | null;\n", types::SymbolMeta::script_type),
                           std::string("\n  kv_list: [string, string][];\n"), std::string("\n  kv_set: null;\n"),
                           std::string("\n  health: unknown;\n")}) {
    EXPECT_NE(replies.find(line), std::string_view::npos) << line;
  }
}

TEST(CommandTable, PingAnswersPong) {
  CommandHarness harness{command_table()};
  EXPECT_EQ(reply_text(harness.call("ping")), R"("pong")");
  // Whatever the payload holds.
  EXPECT_EQ(reply_text(harness.call("ping", boost::json::parse("[1]"))), R"("pong")");
  EXPECT_EQ(reply_text(harness.call("ping", std::vector<std::uint8_t>{0xff})), R"("pong")");
  EXPECT_EQ(reply_text(harness.call("Ping")), "error: Command Ping not found");
  EXPECT_EQ(reply_text(harness.call("ping ")), "error: Command ping  not found");
}

TEST(CommandTable, DebugPollHasNothingToReport) {
  CommandHarness harness{command_table()};
  EXPECT_EQ(reply_text(harness.call("debug_poll")), "null");
}

}  // namespace
}  // namespace kestrune::app
