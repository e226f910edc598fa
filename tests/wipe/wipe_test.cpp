/*
 * Checks the two steps that delete the current data folder. data_wipe_current writes the folder's
 * absolute path to .kestrune-wipe in its parent and calls the restart callback; run_pending_wipe,
 * called at the next start, deletes the folder if the marker names it and it looks like a data
 * folder. Much of the code covers cases where nothing may be deleted.
 */
#include "wipe/wipe.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::wipe {
namespace {

using kestrune::testing::read_text;
using kestrune::testing::TempDir;
using kestrune::testing::write_text;

// A row's last two flags are independent: a marker naming another folder stays, while one naming a
// folder that fails the content check is removed although nothing is deleted.
TEST(RunPendingWipe, DeletesOnlyTheNamedFolderThatLooksOurs) {
  struct Case {
    std::string_view name;
    std::string_view folder;  // relative to the temp folder
    std::string_view marker;  // relative to the temp folder, "" for no marker
    std::string_view content; // "@" stands for the temp folder
    bool with_logs;
    bool deleted;
    bool marker_left;
  };
  const Case cases[] = {
      {"named_folder", "data", ".kestrune-wipe", "@/data", true, true, false},
      {"trailing_slash", "data/", ".kestrune-wipe", "@/data", true, true, false},
      {"no_marker", "data", "", "", true, false, false},
      // The marker is kept for the sibling folder it names.
      {"other_folder", "data", ".kestrune-wipe", "@/other", true, false, true},
      {"old_content", "data", ".kestrune-wipe", "wipe", true, false, true},
      // Named but without "logs" or "tallowmere.db": refused, and the marker goes.
      {"not_ours", "data", ".kestrune-wipe", "@/data", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto base = dir.path().string();
    // Keeps the row's trailing slash. For "data/" the marker must still be found beside data, not
    // inside it.
    const auto folder = dir / c.folder;
    std::filesystem::create_directories(dir / "data");
    // Makes the folder non-empty, so deleting it has to be recursive.
    write_text(dir / "data" / "keep.txt", "x");
    if (c.with_logs) {
      std::filesystem::create_directories(dir / "data" / "logs");
    }
    if (!c.marker.empty()) {
      std::string content(c.content);
      if (content.starts_with('@')) {
        // The temporary path is known only at run time, so "@/data" becomes that path plus
        // "/data". Text without "@", such as "wipe", is written as it stands.
        content = base + content.substr(1);
      }
      write_text(dir / c.marker, content);
    }
    run_pending_wipe(folder, std::nullopt);
    EXPECT_EQ(!std::filesystem::exists(dir / "data"), c.deleted);
    EXPECT_EQ(std::filesystem::exists(dir / ".kestrune-wipe"), c.marker_left);
  }
}

TEST(RunPendingWipe, NeverTheWorkingOrHomeFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "home" / "logs");
  write_text(dir / ".kestrune-wipe", (dir / "home").string());
  // The marker names this folder and logs exists, which is enough for deletion in the table above;
  // what prevents it here is that the folder is also passed as the home folder.
  run_pending_wipe(dir / "home", dir / "home");
  EXPECT_TRUE(std::filesystem::exists(dir / "home" / "logs"));

  // Relative, empty and "." data folders never wipe, whatever the markers say.
  for (const std::string folder : {"", ".", "logs"}) {
    SCOPED_TRACE(folder);
    run_pending_wipe(folder, std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::current_path()));
  }
}

TEST(DataWipeCurrent, WritesTheAbsoluteFolderAndRestarts) {
  TempDir dir;
  // The data folder itself does not exist yet; scheduling needs just its parent, where the marker
  // goes.
  FolderContext context{.env_data_dir = (dir / "data").string()};
  int restarts = 0;
  ASSERT_TRUE(data_wipe_current(context, [&] { ++restarts; }));
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(read_text(dir / ".kestrune-wipe"), (dir / "data").string());

  // The next start carries it out.
  std::filesystem::create_directories(dir / "data" / "logs");
  run_pending_wipe(dir / "data", std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".kestrune-wipe"));
}

TEST(DataWipeCurrent, Errors) {
  struct Case {
    std::string_view folder;
    std::string_view error;
  };
  // "/" is absolute and so passes the first check, but it has no parent to hold a marker. The last
  // row fails on writing the marker, as its parent does not exist.
  const Case cases[] = {
      {"", "the data folder '' is not an absolute path"},
      {"data", "the data folder 'data' is not an absolute path"},
      {"/", "no parent folder"},
      {"/nonexistent-kestrune-parent/data", "cannot schedule the deletion: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    int restarts = 0;
    const auto result = data_wipe_current({.env_data_dir = std::string(c.folder)}, [&] { ++restarts; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // A restart after a failure would find no marker and delete nothing, so the callback must not
    // run.
    EXPECT_EQ(restarts, 0);
  }
}

}  // namespace
}  // namespace kestrune::wipe
