// A market store the run could not open: the page reads why, and the store moves aside, kept and renamed, so
// that the restart starts on a fresh one.
#include "app/store_trouble.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/commands/command_table.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::read_text;
using testing::reply_text;
using testing::write_text;

// 2026-12-28 17:54:56.258 UTC.
constexpr std::int64_t moved_at_ms = 1'798'480'496'258;
constexpr std::string_view kept_suffix = ".unopenable-20261228-175456";

struct AsideCase {
  const char* name;
  bool folder;     // a folder stands where the file should be
  bool companions;  // a write-ahead log and its shared memory lie beside it
};

const AsideCase aside_cases[] = {
    {"the file alone", false, false},
    {"with its log and shared memory", false, true},
    {"a folder in its place", true, false},
};

TEST(MoveStoreAside, TheStoreAndItsCompanionsAreKeptUnderANewName) {
  for (const auto& c : aside_cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto file = dir.path() / "tallowmere.db";
    if (c.folder) {
      fs::create_directories(file / "inside");
    } else {
      write_text(file, "not a database");
    }
    if (c.companions) {
      write_text(dir.path() / "tallowmere.db-wal", "log");
      write_text(dir.path() / "tallowmere.db-shm", "shm");
    }
    const auto kept = move_store_aside(file, moved_at_ms);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->filename().string(), "tallowmere.db" + std::string(kept_suffix));
    EXPECT_FALSE(fs::exists(file));
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(*kept / "inside"));
    } else {
      EXPECT_EQ(read_text(*kept), "not a database");
    }
    for (const std::string_view suffix : {"-wal", "-shm"}) {
      EXPECT_FALSE(fs::exists(dir.path() / fmt::format("tallowmere.db{}", suffix)));
      EXPECT_EQ(fs::exists(dir.path() / fmt::format("tallowmere.db{}{}", kept_suffix, suffix)), c.companions);
    }
  }
}

TEST(MoveStoreAside, NothingMovesOverAnEarlierKeptFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "tallowmere.db";
  write_text(file, "now");
  const auto earlier = dir.path() / fmt::format("tallowmere.db{}", kept_suffix);
  write_text(earlier, "earlier");
  const auto kept = move_store_aside(file, moved_at_ms);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), fmt::format("cannot move the market store aside: {} is there already", earlier.string()));
  EXPECT_EQ(read_text(file), "now");
  EXPECT_EQ(read_text(earlier), "earlier");
}

// Through the command table: a store that opened is neither reported nor moved; one that did not is both,
// and the move restarts the program.
TEST(StoreTroubleCommands, OnlyAStoreThatDidNotOpenIsReportedAndMovedAside) {
  testing::TempDir dir;
  const auto file = dir.path() / "tallowmere.db";
  write_text(file, "garbled");
  auto trouble = std::make_shared<StoreTrouble>(StoreTrouble{.file = file});
  CommandHarness harness{command_table()};
  harness.states().manage(trouble);

  EXPECT_EQ(reply_text(harness.call("store_trouble")), "null");
  EXPECT_EQ(reply_text(harness.call("store_move_aside")), "error: the market store opened: it is not moved aside");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(harness.app().restarts(), 0);

  trouble->reason = "cannot open the market store " + file.string() + ": file is not a database";
  EXPECT_EQ(reply_text(harness.call("store_trouble")), boost::json::serialize(boost::json::value(*trouble->reason)));
  EXPECT_EQ(reply_text(harness.call("store_move_aside")), "null");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(harness.app().restarts(), 1);
}

}  // namespace
}  // namespace kestrune::app
