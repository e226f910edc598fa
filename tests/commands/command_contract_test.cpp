// Every row of the command table, with a hub and the trainer's state registered, against a payload that is not an object: each call is
// answered once, and a command with a required first argument names that key, before any body runs.
#include "dispatch/arg_decode.hpp"

#include "bt/state/app_state.hpp"
#include "commands/hub_commands.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::commands {
namespace {

using CommandContract = testing::HubCommands;

// Rows whose first argument is optional: with no object it reads as none and the call goes on.
bool first_argument_optional(std::string_view name) {
  return name == "set_view" || name == "tool_scan_start" || name == "bt_set_majors_override" ||
         name == "bt_get_stats" || name.starts_with("discord_");
}

TEST_F(CommandContract, APayloadThatIsNoObjectIsAnsweredOnce) {
  const kestrune::testing::TempDir trainer_dir;
  auto trainer = bt::AppState::create(
      {.data_dir = trainer_dir.path(), .env_bt_db = (trainer_dir.path() / "replay.sqlite").string()});
  ASSERT_TRUE(trainer) << trainer.error();
  harness.states().manage(*trainer);
  for (const auto& command : app::command_table()) {
    // A start without settings starts a run that asks Binance; its own tests run it against the fake.
    if (command.keys[0].empty() || command.name == "analyzer_start") {
      continue;
    }
    SCOPED_TRACE(command.name);
    const auto record = harness.call_recorded(command.name, boost::json::value("junk"));
    ASSERT_EQ(record->replies.size(), 1U);
    const auto& reply = record->replies.front();
    const auto missing = dispatch::invalid_args_text(command.keys[0], command.name,
                                                dispatch::missing_key_text(command.name, command.keys[0]));
    if (first_argument_optional(command.name)) {
      EXPECT_NE(kestrune::testing::reply_text(reply), "error: <no reply>");
    } else {
      EXPECT_EQ(reply, std::unexpected(missing));
    }
  }
}

}  // namespace
}  // namespace kestrune::commands
