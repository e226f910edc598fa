#include "hub/hub.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>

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

// The files a run killed while writing leaves behind: the store with its write-ahead log (or, `with_log` false,
// the file alone, as a clean close leaves it), and one page of its trades torn.
void leave_torn_store(const std::filesystem::path& folder, bool with_log) {
  kestrune::testing::TempDir running;
  const auto file = running / "tallowmere.db";
  auto store = store::open_store(file).value();
  for (std::int64_t id = 1; id <= 3000; ++id) {
    store->queue_trade(testing::trade("BTCUSDT", testing::start_ms - 3000 + id, id));
  }
  store->flush_writer();
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE, 5000);
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(store->kv_set("ui:state", "{}"));
  const auto torn_page = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name='trades'").getInt64();
  std::filesystem::copy_file(file, folder / "tallowmere.db");
  if (with_log) {
    std::filesystem::copy_file(file.string() + "-wal", folder / "tallowmere.db-wal");
  }
  std::fstream torn(folder / "tallowmere.db", std::ios::in | std::ios::out | std::ios::binary);
  torn.seekp((torn_page - 1) * 4096);
  const std::string garbage(4096, '\x55');
  torn.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// A store that a stop which was not clean left is checked after the start, and damage found is told with
// SQLite's findings; one closed cleanly is not checked.
TEST(HubCreate, AStoreAnUncleanStopLeftIsCheckedAndItsDamageTold) {
  for (const bool unclean : {true, false}) {
    SCOPED_TRACE(unclean);
    HubRig rig{testing::silent_streams()};
    leave_torn_store(rig.dir().path(), unclean);
    std::vector<std::string> told;
    auto options = rig.options();
    options.store_damaged = [&told](const std::string& reason) { told.push_back(reason); };
    rig.start(std::move(options));
    if (unclean) {
      ASSERT_TRUE(rig.wait_for([&] { return !told.empty(); })) << "no damage told";
      EXPECT_TRUE(told[0].starts_with(fmt::format("market store {} damaged: ", (rig.dir() / "tallowmere.db").string())))
          << told[0];
    } else {
      rig.advance(2s, 10ms);
      EXPECT_TRUE(told.empty());
    }
  }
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
