// Every command of the features not in this version, through the real command table.
#include "unbuilt/fixed_answers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <boost/json/parse.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "app/commands/command_table.hpp"
#include "app/log/logging.hpp"
#include "commands/hub_commands.hpp"
#include "hub/hub_rig.hpp"
#include "support/command_harness.hpp"

namespace kestrune::unbuilt {
namespace {

using testing::CommandHarness;
using testing::reply_text;

// The refusals are written out in full, as reply_text renders them, so a change of wording in the
// program fails here.
constexpr std::string_view bitunix_no = "error: Bitunix trading is not part of this version of Kestrune";
constexpr std::string_view bots_no = "error: the bots are not part of this version of Kestrune";
constexpr std::string_view discord_no = "error: posting to Discord is not part of this version of Kestrune";
constexpr std::string_view fundarb_no = "error: Funding Arb is not part of this version of Kestrune";
constexpr std::string_view control_no = "error: the Control API is not part of this version of Kestrune";
// Status and clear share this answer whatever channel is named, and also when the channel is null
// or left out.
constexpr std::string_view discord_off = R"({"configured":false,"on":false})";

// One call and its whole expected reply, either JSON text or an error.
struct FixedCase {
  std::string_view command;
  // Kept as text and parsed at the call, so a key that is null stays distinct from a key that is
  // missing: share_card_post takes a null card, while share_card_save without the key fails.
  std::string_view args;  // JSON object text
  // Compared as a whole text, so the key order and spacing of a JSON answer count too.
  std::string_view want;
  // Marks commands that fail until a hub is managed. Only the answer rows are filtered by it; the
  // argument rows leave it at false even for hub commands such as bitunix_open.
  bool needs_hub = false;
};

// With valid arguments: the exact answer or refusal.
const FixedCase answer_cases[] = {
    {"bitunix_status", "{}", R"({"available":false,"configured":false})"},
    {"bitunix_auto_get", "{}", R"({"bots":[],"log":[],"on":false,"since":0})", true},
    {"bitunix_auto_set", R"({"on":true})", bitunix_no, true},
    {"bitunix_refresh", "{}", bitunix_no, true},
    {"bitunix_preview", R"({"bot":"b","id":"1"})", bitunix_no, true},  // both numbers optional
    {"bitunix_preview", R"({"bot":"b","id":"1","marginUsd":10,"leverage":null})", bitunix_no, true},
    {"bitunix_open", R"({"bot":"b","id":"1","marginUsd":10,"leverage":3.5})", bitunix_no, true},
    {"bitunix_place_tps", R"({"bot":"b","id":"1"})", bitunix_no, true},
    {"bitunix_set_keys", R"({"apiKey":"k","secret":"s"})", bitunix_no},
    {"bitunix_clear_keys", "{}", "null"},
    {"bots_scan", R"({"bot":"b"})", bots_no, true},
    {"bots_close", R"({"bot":"b","id":"1"})", bots_no, true},
    {"bots_sizing", R"({"bot":"b","sizing":null})", bots_no, true},  // any JSON value, null too
    {"bots_sizing", R"({"bot":"b","sizing":{"usd":5}})", bots_no, true},
    {"bots_restart", R"({"bot":"b"})", bots_no, true},
    {"discord_status", "{}", discord_off},
    {"discord_status", R"({"channel":null})", discord_off},
    {"discord_status", R"({"channel":"news"})", discord_off},
    {"discord_clear", R"({"channel":"news"})", discord_off},
    {"discord_clear", "{}", discord_off},
    {"discord_set", R"({"channel":"c","webhook":"https://w","on":true,"updates":false})", discord_no},
    {"discord_set", "{}", discord_no},
    {"discord_test", "{}", discord_no},
    {"discord_weekly", R"({"channel":"c"})", discord_no},
    {"share_card_save", R"({"card":{"a":1}})", discord_no},
    {"share_card_post", R"({"card":null})", discord_no},
    {"fundarb_settings_get", "{}", fundarb_no, true},
    {"fundarb_settings_set", R"({"settings":{}})", fundarb_no, true},
    {"fundarb_opps", "{}", fundarb_no, true},
    {"fundarb_paper", "{}", fundarb_no, true},
    {"fundarb_paper_reset", "{}", fundarb_no, true},
    {"fundarb_payments", R"({"id":"x"})", fundarb_no, true},
    {"fundarb_report", "{}", fundarb_no, true},
    {"fundarb_csv", "{}", fundarb_no, true},
    {"fundarb_save_csv", "{}", fundarb_no, true},
    {"control_status", "{}", R"({"enabled":false,"file":null,"port":null,"running":false,"token":null})"},
    {"control_set", R"({"enabled":true})", control_no},
    {"control_ui_ready", "{}", "null"},
    {"control_tabs_sync", R"({"tabs":[]})", "null"},
    {"control_tabs_sync", R"({"tabs":[{"id":1},2]})", "null"},
    {"control_open_reply", R"({"reqId":"r","answer":[1]})", "null"},
    {"control_open_reply", R"({"reqId":"r","answer":null})", "null"},
};

// Invalid arguments fail with the argument text, never with the feature's refusal.
const FixedCase argument_cases[] = {
    {"bitunix_open", R"({"bot":"b","id":"1","marginUsd":10})",
     "error: invalid args `leverage` for command `bitunix_open`: command bitunix_open missing required key "
     "leverage"},
    {"bitunix_auto_set", R"({"on":1})",
     "error: invalid args `on` for command `bitunix_auto_set`: invalid type: integer `1`, expected a boolean"},
    {"bitunix_set_keys", R"({"apiKey":"k"})",
     "error: invalid args `secret` for command `bitunix_set_keys`: command bitunix_set_keys missing required key "
     "secret"},
    {"bots_sizing", R"({"bot":"b"})",
     "error: invalid args `sizing` for command `bots_sizing`: command bots_sizing missing required key sizing"},
    {"discord_set", R"({"on":"yes"})",
     "error: invalid args `on` for command `discord_set`: invalid type: string \"yes\", expected a boolean"},
    {"discord_status", R"({"channel":5})",
     "error: invalid args `channel` for command `discord_status`: invalid type: integer `5`, expected a string"},
    {"share_card_save", "{}",
     "error: invalid args `card` for command `share_card_save`: command share_card_save missing required key card"},
    {"fundarb_payments", R"({"id":1})",
     "error: invalid args `id` for command `fundarb_payments`: invalid type: integer `1`, expected a string"},
    {"control_set", "{}",
     "error: invalid args `enabled` for command `control_set`: command control_set missing required key enabled"},
    {"control_tabs_sync", R"({"tabs":{}})",
     "error: invalid args `tabs` for command `control_tabs_sync`: invalid type: map, expected a sequence"},
    {"control_open_reply", R"({"answer":1})",
     "error: invalid args `reqId` for command `control_open_reply`: command control_open_reply missing required "
     "key reqId"},
};

class FixedAnswers : public ::testing::Test {
protected:
  // The test framework builds a new fixture for each test, so a hub managed in one test is absent
  // in the next. HubCommandsWaitForTheHub depends on that.
  CommandHarness harness{app::command_table()};
};

TEST_F(FixedAnswers, ValidArgumentsGetTheFixedAnswer) {
  // Has to come before the loop, or the rows marked needs_hub would get the "state not managed"
  // error instead of their answer.
  harness.manage_placeholder_hub();
  for (const auto& c : answer_cases) {
    // Several commands have more than one row, so the trace names the arguments as well.
    SCOPED_TRACE(fmt::format("{} {}", c.command, c.args));
    EXPECT_EQ(reply_text(harness.call(c.command, boost::json::parse(c.args))), c.want);
  }
}

TEST_F(FixedAnswers, InvalidArgumentsFailBeforeTheRefusal) {
  // With the hub in place, a missing one cannot be the cause of a failure. For example,
  // bitunix_open without leverage must name that key, though the same call with leverage 3.5 gets
  // the Bitunix refusal.
  harness.manage_placeholder_hub();
  for (const auto& c : argument_cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.command, c.args));
    EXPECT_EQ(reply_text(harness.call(c.command, boost::json::parse(c.args))), c.want);
  }
}

// No hub is managed here on purpose. The arguments are the valid ones from the answer table, so
// only the absent hub can stop the call.
TEST_F(FixedAnswers, HubCommandsWaitForTheHub) {
  int with_hub = 0;
  for (const auto& c : answer_cases) {
    if (!c.needs_hub) {
      continue;
    }
    // Counted so that the test cannot pass by skipping every row, should the marks ever be lost.
    ++with_hub;
    SCOPED_TRACE(c.command);
    EXPECT_EQ(reply_text(harness.call(c.command, boost::json::parse(c.args))),
              fmt::format("error: state not managed for field `h` on command `{}`. You must call `.manage()` "
                          "before using this command",
                          c.command));
  }
  // This command has no row in the table because its answer holds the current time, so it is
  // called separately.
  EXPECT_EQ(reply_text(harness.call("bots_get")),
            "error: state not managed for field `h` on command `bots_get`. You must call `.manage()` before using "
            "this command");
  EXPECT_GT(with_hub, 0);
}

TEST_F(FixedAnswers, EveryFeatureCommandIsCovered) {
  // Starts with the one command that is tested outside the table.
  std::set<std::string_view> covered{"bots_get"};
  for (const auto& c : answer_cases) {
    covered.insert(c.command);
  }
  // The set folds repeated rows into one name, so this counts commands and not cases. Adding or
  // removing a command means changing both its rows and this total.
  EXPECT_EQ(covered.size(), 35u);
  for (auto name : covered) {
    // The count alone would accept a misspelled name; looking each one up shows that the real
    // table knows it.
    EXPECT_NE(harness.dispatcher().find(name), nullptr) << name;
  }
}

TEST_F(FixedAnswers, BotsAnswerTheTimeOfTheCall) {
  harness.manage_placeholder_hub();
  auto first = harness.call("bots_get");
  // Only the harness clock moves between the two calls, so the answers should carry 1700000000000
  // and 1700000001000. A time fixed when the harness was built would give a difference of 0.
  harness.clock().advance(1000);
  auto second = harness.call("bots_get");
  // Stops the test here if a call failed, because the replies are dereferenced next.
  ASSERT_TRUE(first && second);
  auto a = boost::json::parse(first->flatten());
  auto b = boost::json::parse(second->flatten());
  EXPECT_EQ(b.at("ts").as_int64() - a.at("ts").as_int64(), 1000);
  EXPECT_EQ(a.at("ts").as_int64(), 1'700'000'000'000);
  EXPECT_TRUE(a.at("bots").as_array().empty());
  EXPECT_TRUE(b.at("bots").as_array().empty());
}

// Every byte the store keeps in the folder: the database, its journal and its write-ahead log.
std::string folder_bytes(const std::filesystem::path& folder) {
  // The files are joined without separators in whatever order the iterator gives, so the result is
  // fit for searching but not for comparing.
  std::string bytes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Binary mode keeps the bytes as stored on platforms that would otherwise translate line
      // ends.
      std::ifstream file(entry.path(), std::ios::binary);
      // Stream buffer iterators read every byte, whereas formatted reading would skip white space.
      bytes.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  return bytes;
}

// The keys go nowhere: not in a reply, a log line or the console, and not into any row the hub stores.
TEST(BitunixKeys, TheSecretGoesNowhere) {
  // An unusual text, so that a match in the output or files means a leak and not a coincidence.
  constexpr std::string_view secret = "s3cr3t-value-9f2c";
  hub::testing::HubRig rig{hub::testing::silent_streams()};
  rig.start();
  CommandHarness harness{app::command_table(), commands::testing::rig_runtime(rig)};
  // The rig's running hub is used instead of the placeholder, so there is a real store to search
  // afterwards.
  harness.manage_hub(rig.hub_handle());
  std::ostringstream lines;
  // Kept so the program-wide logger can be put back. The capturing sink writes into a local stream
  // and must not stay installed after this test.
  auto previous = spdlog::default_logger();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  auto capture = std::make_shared<spdlog::logger>("capture", sink);
  // The lowest level, so that debug and trace lines are captured as well.
  capture->set_level(spdlog::level::trace);
  spdlog::set_default_logger(capture);
  app::log::init_logging();  // the program's console writer goes to standard error, which is captured
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();

  // Three ways through the command: complete keys that are refused, a missing apiKey, and a secret
  // of the wrong type while the apiKey holds the secret text. The failing ones matter because
  // argument errors can quote their input, as the "yes" row for discord_set shows.
  auto refused = harness.call("bitunix_set_keys", boost::json::value{{"apiKey", "key-1"}, {"secret", secret}});
  auto missing = harness.call("bitunix_set_keys", boost::json::value{{"secret", secret}});
  auto wrong = harness.call("bitunix_set_keys", boost::json::value{{"apiKey", secret}, {"secret", 5}});
  auto status = harness.call("bitunix_status");

  // Both captures end before the first check, so failure messages reach the normal output.
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  spdlog::set_default_logger(previous);
  for (const auto& reply : {refused, missing, wrong, status}) {
    EXPECT_EQ(reply_text(reply).find(secret), std::string::npos) << reply_text(reply);
  }
  // Shows that the calls reached their commands; empty replies would pass the search above without
  // proving anything.
  EXPECT_EQ(reply_text(refused), bitunix_no);
  EXPECT_EQ(reply_text(status), R"({"available":false,"configured":false})");
  EXPECT_EQ(lines.str().find(secret), std::string::npos);
  EXPECT_EQ(out.find(secret), std::string::npos);
  EXPECT_EQ(err.find(secret), std::string::npos);
  // The hub is stopped before its folder is read, so the scan does not run beside it.
  rig.stop();
  const auto stored = folder_bytes(rig.dir().path());
  EXPECT_NE(stored.find("CREATE TABLE kv"), std::string::npos);  // the scan reads the database itself
  EXPECT_EQ(stored.find(secret), std::string::npos);
  // The API key from the refused call must not be stored either.
  EXPECT_EQ(stored.find("key-1"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::unbuilt
