/*
 * Checks which older data folders are offered for deletion, how they are reported and what
 * deleting them leaves in place. The fixture tests expect list_legacy_data_dirs, data_info and
 * data_wipe_legacy to agree on the same candidates, given where the current data folder and the
 * replay database lie. The last two tests take the path comparison and the size count on their
 * own.
 */
#include "wipe/legacy.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::wipe {
namespace {

using kestrune::testing::TempDir;
using kestrune::testing::write_text;

class Legacy : public ::testing::Test {
protected:
  // Portable folder beside bin/kestrune; the XDG folder and its sibling under share/.
  FolderContext context() const {
    // The variables stay unset, so the current folder resolves to bin/kestrune-data and the
    // folders under share/ become candidates.
    return {.executable = dir_ / "bin" / "kestrune", .user_data_dir = dir_ / "share" / "dev.ambrel.tallowmere"};
  }
  TempDir dir_;
};

TEST_F(Legacy, WithTheVariableNothingIsOffered) {
  // The user folder exists, so the empty list below is due to the variable and not to a missing
  // folder.
  std::filesystem::create_directories(dir_ / "share" / "dev.ambrel.tallowmere");
  auto ctx = context();
  ctx.env_data_dir = (dir_ / "data").string();
  EXPECT_TRUE(list_legacy_data_dirs(ctx).empty());
  EXPECT_EQ(data_wipe_legacy(ctx).error(), "no legacy data found");
  const auto info = data_info(ctx);
  ASSERT_TRUE(info);
  // The whole text is compared, so key order counts. The data folder was never created, and its
  // size is reported as 0, not as an error.
  EXPECT_EQ(boost::json::serialize(*info),
            fmt::format(R"({{"current":{{"path":"{}","bytes":0}},"legacy":[]}})", (dir_ / "data").string()));
}

TEST_F(Legacy, PortableFolderOffersTheUserFolderAndSibling) {
  write_text(dir_ / "share" / "dev.ambrel.tallowmere" / "tallowmere.db", "12345");
  write_text(dir_ / "share" / "dev.ambrel.plotwinder" / "x", "1");
  const auto ctx = context();
  // The comparison includes the order: the user folder comes before its sibling.
  const std::vector<std::filesystem::path> expected{dir_ / "share" / "dev.ambrel.tallowmere",
                                                    dir_ / "share" / "dev.ambrel.plotwinder"};
  EXPECT_EQ(list_legacy_data_dirs(ctx), expected);
  const auto info = data_info(ctx);
  ASSERT_TRUE(info);
  // "12345" is 5 bytes. as_uint64 throws if the number is stored as a signed one, so the stored
  // kind is checked as well.
  EXPECT_EQ(info->at("legacy").as_array().at(0).as_object().at("bytes").as_uint64(), 5U);

  const auto deleted = data_wipe_legacy(ctx);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->size(), 2U);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "share"/ "dev.ambrel.tallowmere"));
  // The current folder, created while resolving, must outlive the deletion of the others.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "bin" / "kestrune-data"));
}

TEST_F(Legacy, SiblingStaysWhileTheTrainerUsesItsDatabase) {
  std::filesystem::create_directories(dir_ / "share" / "dev.ambrel.plotwinder");
  // The sibling next to the current folder's parent holds the replay database in use.
  write_text(dir_ / "bin" / "dev.ambrel.plotwinder" / "replay.sqlite", "db");
  EXPECT_TRUE(list_legacy_data_dirs(context()).empty());
  auto ctx = context();
  // With the database elsewhere the sibling is no longer in use and is offered again. It is the
  // single entry because the user folder was never created here.
  ctx.env_bt_db = "elsewhere.sqlite";
  EXPECT_EQ(list_legacy_data_dirs(ctx).size(), 1U);
}

// Nesting is refused both ways: with current a/b and candidate a, deleting the candidate would
// take the current data with it.
TEST(IsDistinctLegacyDir, Table) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a" / "b");
  std::filesystem::create_directories(dir / "c");
  struct Case {
    std::string_view name;
    std::filesystem::path current, candidate;
    bool distinct;
  };
  const Case cases[] = {
      {"separate", dir / "a", dir / "c", true},
      {"same", dir / "a", dir / "a", false},
      {"same_trailing_slash", dir / "a" / "", dir / "a", false},
      {"current_inside_candidate", dir / "a" / "b", dir / "a", false},
      {"candidate_inside_current", dir / "a", dir / "a" / "b", false},
      {"missing", dir / "a", dir / "missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_distinct_legacy_dir(c.current, c.candidate), c.distinct);
  }
}

// The files give 3 + 2 = 5 bytes. Following the link would add 1000 more, and a link passed as the
// starting folder counts as 0 too.
TEST(DirSize, CountsFilesButNotLinks) {
  TempDir dir;
  write_text(dir / "d" / "one", "123");
  write_text(dir / "d" / "sub" / "two", "45");
  write_text(dir / "outside" / "big", std::string(1000, 'x'));
  std::filesystem::create_directory_symlink(dir / "outside", dir / "d" / "link");
  EXPECT_EQ(dir_size(dir / "d"), 5U);
  EXPECT_EQ(dir_size(dir / "d" / "link"), 0U);
  EXPECT_EQ(dir_size(dir / "missing"), 0U);
}

}  // namespace
}  // namespace kestrune::wipe
