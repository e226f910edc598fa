#include "bt/state/app_state.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "bt/db/connection.hpp"
#include "bt/offline.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::bt::app_state_test {

struct OfflineCase {
  std::string_view name;
  std::optional<std::string_view> stored;  // the value column's text; none: no row
  bool want;
};

// Only the JSON boolean true turns the switch on; every other stored value, or none, leaves it off.
const OfflineCase offline_cases[] = {
    {"json_true", "true", true},       {"json_false", "false", false},   {"text_true", R"("true")", false},
    {"one", "1", false},               {"not_json", "{", false},         {"no_row", std::nullopt, false},
};

TEST(AppStateStart, OfflineSwitchFromTheStoredSetting) {
  for (const auto& c : offline_cases) {
    SCOPED_TRACE(c.name);
    kestrune::testing::TempDir dir;
    if (c.stored) {
      auto conn = db::open(dir / "replay.sqlite").value();
      SQLite::Statement insert(conn.db(), "INSERT INTO settings(key,value) VALUES ('offline', ?1)");
      insert.bind(1, std::string(*c.stored));
      insert.exec();
    }
    set_offline(false);
    const auto state = AppState::create({.data_dir = dir / "data", .env_bt_db = (dir / "replay.sqlite").string()});
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(offline(), c.want);
    set_offline(false);
  }
}

// Without the variable the database is the data folder's own file, the folder made first.
TEST(AppStateStart, OwnFileInTheDataFolder) {
  kestrune::testing::TempDir dir;
  const auto state = AppState::create({.data_dir = dir / "a" / "data"});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->db_path, dir / "a" / "data" / "backtest.sqlite");
  EXPECT_TRUE(std::filesystem::is_regular_file((*state)->db_path));
}

struct OfflineErrorCase {
  std::string_view name;
  std::optional<std::string_view> error;  // none: the step succeeded
  std::optional<std::string_view> want;
};

const OfflineErrorCase offline_error_cases[] = {
    {"success", std::nullopt, std::nullopt},
    {"offline_refusal", "offline mode: not fetching x", std::nullopt},
    {"other", "network error: reset", "network error: reset"},
    // Only the start counts: the refusal's words elsewhere are a real failure.
    {"offline_inside", "Binance HTTP 500: offline mode", "Binance HTTP 500: offline mode"},
};

TEST(ErrorUnlessOffline, Table) {
  for (const auto& c : offline_error_cases) {
    SCOPED_TRACE(c.name);
    const std::expected<void, std::string> step =
        c.error ? std::expected<void, std::string>(std::unexpected(std::string(*c.error)))
                : std::expected<void, std::string>();
    const auto got = error_unless_offline(step);
    EXPECT_EQ(got, c.want ? std::optional<std::string>(*c.want) : std::nullopt);
  }
}

}  // namespace kestrune::bt::app_state_test
