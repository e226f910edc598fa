/*
 * Lists a folder, reads a file under a size cap and removes a file, with each case working in its
 * own TempDir. Failures come back as values that carry the system's message, so the cases compare
 * text and catch no exceptions.
 */
#include "platform/folder_files.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::platform {
namespace {

using kestrune::testing::TempDir;
using kestrune::testing::write_text;

TEST(FolderEntries, NamesOrTheListingsFailure) {
  TempDir dir;
  write_text(dir / "a.json", "1");
  write_text(dir / "sub" / "b.json", "2");
  auto names = folder_entries(dir.path());
  ASSERT_TRUE(names.has_value()) << names.error();
  // Directory order is unspecified, so the names are sorted before whole lists are compared.
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::filesystem::path>{"a.json", "sub"}));
  EXPECT_EQ(folder_entries(dir / "missing").error(), "No such file or directory");
}

TEST(ReadFileCapped, UpToTheCap) {
  TempDir dir;
  write_text(dir / "four", "abcd");
  EXPECT_EQ(read_file_capped(dir / "four", 4), "abcd");
  EXPECT_EQ(read_file_capped(dir / "four", 3).error(), "larger than 3 bytes");
  EXPECT_EQ(read_file_capped(dir / "missing", 3).error(), "No such file or directory");
  EXPECT_FALSE(read_file_capped(dir.path(), 3).has_value());
}

TEST(RemoveFile, GoneOrAlreadyGone) {
  TempDir dir;
  write_text(dir / "x", "1");
  remove_file(dir / "x");
  // The second call finds nothing to remove and must still pass quietly.
  remove_file(dir / "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

}  // namespace
}  // namespace kestrune::platform
