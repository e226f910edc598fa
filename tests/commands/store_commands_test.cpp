// The key-value and settings commands through the dispatcher, on a hub with a real market store.
#include "commands/store_commands.hpp"

#include "commands/hub_commands.hpp"
#include "commands/managed_keys.hpp"
#include "hub/hub.hpp"

namespace kestrune::commands {
namespace {

using boost::json::object;
using testing::HubCommands;

using StoreCommands = HubCommands;

// A missing key answers the JSON null, while a stored empty text answers a pair of quotes, so the
// page can tell the two apart.
TEST_F(StoreCommands, KeyValueRoundTrip) {
  EXPECT_EQ(call("kv_get", object{{"key", "ui:state"}}), "null");
  EXPECT_EQ(call("kv_set", object{{"key", "ui:state"}, {"value", ""}}), "null");
  // An empty text is a stored value, not an absent one.
  EXPECT_EQ(call("kv_get", object{{"key", "ui:state"}}), R"("")");
  EXPECT_EQ(call("kv_set", object{{"key", "ui:state"}, {"value", R"({"tabs":["a\"b"]})"}}), "null");
  // The value is kept as text and not read as JSON: it comes back as one JSON string, with its
  // quotes and its backslash escaped once more.
  EXPECT_EQ(call("kv_get", object{{"key", "ui:state"}}), R"("{\"tabs\":[\"a\\\"b\"]}")");
  EXPECT_EQ(call("kv_del", object{{"key", "ui:state"}}), "null");
  EXPECT_EQ(call("kv_get", object{{"key", "ui:state"}}), "null");
  // Deleting what is not there is no failure.
  EXPECT_EQ(call("kv_del", object{{"key", "ui:state"}}), "null");
}

// "A_Bc" shows that the pattern is open at the end. "ab" does not match, because the underscore
// needs a character of its own between a and b. The rows are expected in byte order, where
// capitals precede small letters.
TEST_F(StoreCommands, ListMatchesThePrefixAsALikePattern) {
  for (const auto* key : {"a_b", "axb", "A_Bc", "ab", "b"}) {
    ASSERT_EQ(call("kv_set", object{{"key", key}, {"value", key}}), "null");
  }
  // "_" matches any one character and ASCII case is ignored.
  EXPECT_EQ(call("kv_list", object{{"prefix", "a_b"}}), R"([["A_Bc","A_Bc"],["a_b","a_b"],["axb","axb"]])");
  EXPECT_EQ(call("kv_list", object{{"prefix", "zz"}}), "[]");
  const auto all = value("kv_list", object{{"prefix", ""}}).as_array();
  std::vector<std::string> keys;
  for (const auto& row : all) {
    keys.emplace_back(row.as_array().at(0).as_string());
  }
  // Every row, but none the program manages.
  for (const auto* key : {"a_b", "axb", "A_Bc", "ab", "b"}) {
    // The rows are looked up one by one because the store may hold others besides those written
    // here.
    EXPECT_NE(std::ranges::find(keys, key), keys.end()) << key;
  }
  for (const auto key : managed_keys) {
    EXPECT_EQ(std::ranges::find(keys, key), keys.end()) << key;
  }
}

// The values are written straight to the store, since the commands under test refuse these keys.
// The gap key is added to the listed ones by hand, so a key of that form must be refused too.
TEST_F(StoreCommands, ManagedKeysAreOutOfReach) {
  rig.hub().store()->kv_set("remote", R"({"token":"secret"})");
  rig.hub().store()->kv_set("gap:BTCUSDT:0:1000", R"({"to":2000})");
  std::vector<std::string_view> keys(managed_keys.begin(), managed_keys.end());
  keys.push_back("gap:BTCUSDT:0:1000");
  for (const auto key : keys) {
    SCOPED_TRACE(key);
    // The value read from the store before and after must be equal, which shows that neither the
    // refused write nor the refused delete had an effect. kv_get answers null even where a value
    // exists.
    const auto before = rig.hub().store()->kv_get(std::string(key));
    EXPECT_EQ(call("kv_get", object{{"key", key}}), "null");
    EXPECT_EQ(call("kv_set", object{{"key", key}, {"value", "x"}}), "error: this key is managed by Kestrune");
    EXPECT_EQ(call("kv_del", object{{"key", key}}), "error: this key is managed by Kestrune");
    EXPECT_EQ(rig.hub().store()->kv_get(std::string(key)), before);
  }
  // Both prefixes fit a key stored above, so an empty list means that those rows were filtered out
  // and not that nothing matched.
  EXPECT_EQ(call("kv_list", object{{"prefix", "rem"}}), "[]");
  EXPECT_EQ(call("kv_list", object{{"prefix", "gap"}}), "[]");
  // The page's own keys next to them work as usual.
  EXPECT_EQ(call("kv_set", object{{"key", "ui:state:remote"}, {"value", "1"}}), "null");
  EXPECT_EQ(call("kv_get", object{{"key", "ui:state:remote"}}), R"("1")");
}

TEST_F(StoreCommands, BadArgumentsAreRefusedBeforeTheStore) {
  struct Case {
    const char* name;
    const char* command;
    boost::json::value payload;
    const char* want;
  };
  // A null or a number where text is expected is a type error, while an array as payload has no
  // keys and therefore reads like a missing key.
  const Case cases[] = {
      {"value not text", "kv_set", object{{"key", "k"}, {"value", 5}},
       "error: invalid args `value` for command `kv_set`: invalid type: integer `5`, expected a string"},
      {"key missing", "kv_set", object{{"value", "v"}},
       "error: invalid args `key` for command `kv_set`: command kv_set missing required key key"},
      {"key null", "kv_get", object{{"key", nullptr}},
       "error: invalid args `key` for command `kv_get`: invalid type: null, expected a string"},
      {"prefix a list", "kv_list", object{{"prefix", boost::json::array{"a"}}},
       "error: invalid args `prefix` for command `kv_list`: invalid type: sequence, expected a string"},
      {"payload an array", "kv_del", boost::json::array{"k"},
       "error: invalid args `key` for command `kv_del`: command kv_del missing required key key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.command, c.payload), c.want);
  }
  // The first case names a valid key with a bad value; the key must still be absent, so decoding
  // failed before anything was stored.
  EXPECT_EQ(rig.hub().store()->kv_get("k"), std::nullopt);
}

TEST_F(StoreCommands, SettingsAreReplacedStoredAndCheckedForRange) {
  const auto set = object{{"settings", object{{"session_off_ms", 3600000}, {"retention_days", 9}, {"max_symbols", 12}}}};
  EXPECT_EQ(call("set_settings", set), "null");
  EXPECT_EQ(call("get_settings"), R"({"session_off_ms":3600000,"retention_days":9,"max_symbols":12})");
  // Out of range: refused with the hub's text, the settings unchanged.
  const auto bad = object{{"settings", object{{"session_off_ms", 0}, {"retention_days", 0}, {"max_symbols", 12}}}};
  EXPECT_EQ(call("set_settings", bad), "error: retention_days 0 out of range (expected 1..3650)");
  EXPECT_EQ(call("get_settings"), R"({"session_off_ms":3600000,"retention_days":9,"max_symbols":12})");
  // A record that does not read is an argument error.
  EXPECT_TRUE(call("set_settings", object{{"settings", "nine"}}).starts_with(
      "error: invalid args `settings` for command `set_settings`: "));
}

// A plain test is used because it stops and starts the rig itself. The settings read at the end
// can only come from what the first run stored.
TEST(StoreCommandsRestart, SettingsSurviveARestart) {
  hub::testing::HubRig rig;
  rig.start();
  {
    // This harness holds a handle to the first hub and lives in its own block, so it is gone
    // before the rig stops.
    kestrune::testing::CommandHarness harness{app::command_table()};
    harness.manage_hub(rig.hub_handle());
    const auto set = object{{"settings", object{{"session_off_ms", 0}, {"retention_days", 4}, {"max_symbols", 3}}}};
    ASSERT_EQ(kestrune::testing::reply_text(harness.call("set_settings", set)), "null");
  }
  rig.stop();
  rig.start();
  kestrune::testing::CommandHarness harness{app::command_table()};
  // The handle has to be fetched again after the second start, to reach the hub that is running
  // now.
  harness.manage_hub(rig.hub_handle());
  EXPECT_EQ(kestrune::testing::reply_text(harness.call("get_settings")),
            R"({"session_off_ms":0,"retention_days":4,"max_symbols":3})");
}

}  // namespace
}  // namespace kestrune::commands
