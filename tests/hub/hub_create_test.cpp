#include "hub/hub.hpp"

#include <gtest/gtest.h>

#include "hub/hub_rig.hpp"
#include "store/store.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;

void store_kv(const std::filesystem::path& folder, const std::string& key, const std::string& value) {
  auto store = store::open_store(folder / "tallowmere.db").value();
  store->kv_set(key, value);
}

// The market store appears in the folder, and the tasks run once: one "health" right away, the next only
// after 300 s.
TEST(HubCreate, OpensTheStoreAndStartsItsTasksOnce) {
  HubRig rig;
  rig.start();
  EXPECT_TRUE(std::filesystem::exists(rig.dir() / "tallowmere.db"));
  rig.advance(299s, 10ms);
  EXPECT_EQ(rig.events().of("health").size(), 1U);
  rig.advance(1s, 10ms);
  EXPECT_EQ(rig.events().of("health").size(), 2U);
  EXPECT_TRUE(rig.rest().requests().empty());  // an empty watchlist asks no venue anything
}

TEST(HubCreate, SettingsFromTheStore) {
  struct Case {
    std::string_view name;
    std::optional<std::string> stored;
    types::Settings expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, {0, 3, 30}},
      {"not_settings", "{not json", {0, 3, 30}},
      {"wrong_shape", R"({"retention_days":5})", {0, 3, 30}},
      {"valid", R"({"session_off_ms":3600000,"retention_days":7,"max_symbols":50})", {3600000, 7, 50}},
      // Stored values out of range are pulled to the nearest bound.
      {"clamped_low", R"({"session_off_ms":-86400000,"retention_days":0,"max_symbols":0})", {-86399999, 1, 1}},
      {"clamped_high", R"({"session_off_ms":86400000,"retention_days":99999,"max_symbols":5000})",
       {86399999, 3650, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubRig rig;
    if (c.stored) {
      store_kv(rig.dir().path(), "settings", *c.stored);
    }
    auto& hub = rig.start();
    EXPECT_EQ(hub.settings().get(), c.expected);
    // What does not read stays in place until the user saves settings.
    EXPECT_EQ(hub.store()->kv_get("settings"), c.stored);
  }
}

TEST(HubCreate, AFolderThatCannotBeCreatedIsAnErrorAndStartsNothing) {
  HubRig rig;
  kestrune::testing::write_text(rig.dir() / "file", "x");
  const auto folder = rig.dir() / "file" / "data";
  auto created = rig.create(folder);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), fmt::format("cannot create the data folder {}: Not a directory", folder.string()));
  rig.advance(1s);
  EXPECT_TRUE(rig.events().of("health").empty());
}

TEST(HubCreate, AStoreThatCannotBeOpenedIsAnError) {
  HubRig rig;
  std::filesystem::create_directories(rig.dir() / "tallowmere.db");
  auto created = rig.create(rig.dir().path());
  ASSERT_FALSE(created.has_value());
  EXPECT_TRUE(created.error().starts_with(
      fmt::format("cannot open the market store {}: ", (rig.dir() / "tallowmere.db").string())))
      << created.error();
}

}  // namespace
}  // namespace kestrune::hub
