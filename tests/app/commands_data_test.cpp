// The data-folder commands through the real command table, with the folder in a temporary place.
#include "app/commands/data_commands.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <boost/json/parse.hpp>

#include "app/commands/command_table.hpp"
#include "support/command_harness.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::reply_text;

class DataCommands : public ::testing::Test {
protected:
  // The process id keeps test processes running side by side apart. Tests within one process share
  // the path, so the destructor has to remove it before the next fixture is built.
  DataCommands() {
    root = fs::temp_directory_path() / fmt::format("kestrune-data-cmd-{}", ::getpid());
    data = root / "data";
    fs::create_directories(data / "logs");
    // The temporary stream closes at the end of this statement, so the file's five bytes, the 5
    // that data_info must report, are on disk before any command runs.
    std::ofstream(data / "logs" / "a.log") << "12345";
    harness.app().set_data_dir(data.string());
  }
  // Removes the root, not only the data folder, because the wipe command leaves its marker beside
  // that folder.
  ~DataCommands() override { fs::remove_all(root); }

  fs::path root, data;
  CommandHarness harness{command_table()};
};

TEST_F(DataCommands, InfoReportsTheFolderAndItsSize) {
  auto reply = harness.call("data_info");
  ASSERT_TRUE(reply) << reply.error();
  // Compared as parsed values, so the order of the reply's members does not matter.
  auto want = boost::json::value{{"current", {{"bytes", 5}, {"path", data.string()}}}, {"legacy", boost::json::array{}}};
  EXPECT_EQ(boost::json::parse(reply->flatten()), want);
}

TEST_F(DataCommands, NoLegacyFoldersWithAnExplicitDataFolder) {
  EXPECT_EQ(reply_text(harness.call("data_wipe_legacy")), "error: no legacy data found");
}

TEST_F(DataCommands, WipeCurrentSchedulesAndRestarts) {
  EXPECT_EQ(reply_text(harness.call("data_wipe_current")), "null");
  EXPECT_EQ(harness.app().restarts(), 1);
  EXPECT_TRUE(fs::exists(root / ".kestrune-wipe"));
  EXPECT_TRUE(fs::exists(data / "logs" / "a.log"));  // deleted only at the next start
}

}  // namespace
}  // namespace kestrune::app
