/*
 * Checks the order in which resolve_data_dir picks a data folder: the variable's text, then
 * kestrune-data beside the executable, then the user's folder. The fixture's context points all of
 * these into a temporary folder, and a test blocks one choice to see that the next is taken. The
 * disk is checked too, because resolving can create the portable folder.
 */
#include "wipe/data_dir.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::wipe {
namespace {

using kestrune::testing::TempDir;
using kestrune::testing::write_text;

class DataDir : public ::testing::Test {
protected:
  // Names paths under dir_ but creates none, so each test decides what exists on disk. Without an
  // argument the variable is unset, which is not the same as set to "".
  FolderContext context(std::optional<std::string> env = std::nullopt) const {
    return {.env_data_dir = std::move(env),
            .executable = dir_ / "bin" / "kestrune",
            .user_data_dir = dir_ / "xdg" / "dev.ambrel.tallowmere",
            .home = dir_.path()};
  }
  TempDir dir_;
};

TEST_F(DataDir, VariableIsUsedUnchangedEvenEmpty) {
  for (const std::string value : {"/somewhere/else", "", "relative"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(resolve_data_dir(context(value)), std::filesystem::path(value));
  }
  // The portable folder would have been created under bin, so a missing bin shows that the
  // variable ended the search.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bin"));
}

TEST_F(DataDir, WritablePortableFolderIsCreatedAndProbeRemoved) {
  const auto chosen = resolve_data_dir(context());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, dir_ / "bin" / "kestrune-data");
  EXPECT_TRUE(std::filesystem::is_directory(*chosen));
  EXPECT_FALSE(std::filesystem::exists(*chosen / ".write-test"));
}

TEST_F(DataDir, UnwritableExecutableFolderFallsBackToTheUserFolder) {
  // A file where the executable's folder should be: nothing can be created in it, even by root.
  write_text(dir_ / "bin", "not a folder");
  EXPECT_EQ(resolve_data_dir(context()), dir_ / "xdg" / "dev.ambrel.tallowmere");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "xdg"));  // the user folder is not created here
}

TEST_F(DataDir, FailedProbeFallsBackAndKeepsTheFolder) {
  // A folder takes the probe file's name, so writing the probe fails although kestrune-data itself
  // exists.
  std::filesystem::create_directories(dir_ / "bin" / "kestrune-data" / ".write-test");
  EXPECT_EQ(resolve_data_dir(context()), dir_ / "xdg" / "dev.ambrel.tallowmere");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "bin" / "kestrune-data"));
}

TEST_F(DataDir, NoExecutableAndNoUserFolderIsAnError) {
  auto ctx = context();
  ctx.executable = std::unexpected(std::string("cannot read /proc/self/exe: denied"));
  // The executable's error is dropped as long as the user folder is known.
  EXPECT_EQ(resolve_data_dir(ctx), dir_ / "xdg" / "dev.ambrel.tallowmere");
  ctx.user_data_dir = std::unexpected(std::string("cannot determine the user's data folder: HOME is not set"));
  EXPECT_EQ(resolve_data_dir(ctx).error(), "cannot determine the user's data folder: HOME is not set");
}

}  // namespace
}  // namespace kestrune::wipe
