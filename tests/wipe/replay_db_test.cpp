#include "wipe/replay_db.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::wipe {
namespace {

using kestrune::testing::TempDir;
using kestrune::testing::write_text;

enum class Sibling { none, file, folder, link };

struct ReplayDbCase {
  std::string_view name;
  std::optional<std::string> env;  // relative to the temporary folder; "" stays empty
  Sibling sibling;
  std::string_view want;  // relative to the temporary folder; "" when the variable's own text
  bool uses_sibling;
};

const ReplayDbCase replay_db_cases[] = {
    // The variable wins even over an existing sibling file, and the report then keeps no claim on it.
    {"variable_beats_sibling", "mine.sqlite", Sibling::file, "mine.sqlite", false},
    {"empty_variable_is_set", "", Sibling::file, "", false},
    {"sibling_file", std::nullopt, Sibling::file, "dev.ambrel.plotwinder/replay.sqlite", true},
    // A folder of that name is no database: the trainer keeps its own.
    {"sibling_folder", std::nullopt, Sibling::folder, "data/backtest.sqlite", false},
    {"sibling_link", std::nullopt, Sibling::link, "data/backtest.sqlite", false},
    {"no_sibling", std::nullopt, Sibling::none, "data/backtest.sqlite", false},
};

TEST(ReplayDb, Table) {
  for (const auto& c : replay_db_cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto sibling = dir / "dev.ambrel.plotwinder" / "replay.sqlite";
    switch (c.sibling) {
      case Sibling::none: break;
      case Sibling::file: write_text(sibling, "db"); break;
      case Sibling::folder: std::filesystem::create_directories(sibling); break;
      case Sibling::link:
        write_text(dir / "elsewhere.sqlite", "db");
        std::filesystem::create_directories(sibling.parent_path());
        std::filesystem::create_symlink(dir / "elsewhere.sqlite", sibling);
        break;
    }
    std::optional<std::string> env;
    if (c.env) {
      env = c.env->empty() ? std::string() : (dir / *c.env).string();
    }
    const auto data_dir = dir / "data";
    const auto chosen = choose_replay_db(env, data_dir);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, c.want.empty() ? std::filesystem::path() : dir / c.want);
    EXPECT_EQ(replay_db_path(FolderContext{.env_bt_db = env}, data_dir), c.uses_sibling);
    EXPECT_EQ(std::filesystem::is_directory(data_dir), !c.env.has_value());
  }
}

TEST(ReplayDb, NoParentNoSibling) { EXPECT_FALSE(replay_db_path(FolderContext{}, "data")); }

TEST(ReplayDb, UncreatableDataFolderFails) {
  TempDir dir;
  write_text(dir / "file", "x");
  const auto chosen = choose_replay_db(std::nullopt, dir / "file" / "data");
  ASSERT_FALSE(chosen);
  EXPECT_TRUE(chosen.error().starts_with((dir / "file" / "data").string() + ": ")) << chosen.error();
}

}  // namespace
}  // namespace kestrune::wipe
