/*
 * Checks that the summaries of a folder are read from the files ending in .sum.json, and that
 * entries which cannot be read or parsed are left out without failing the rest.
 */
#include "analyzer/run_summaries.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::analyzer {
namespace {

TEST(RunSummaries, ReadsTheSummaryFilesAndSkipsWhatDoesNotParse) {
  kestrune::testing::TempDir dir;
  kestrune::testing::write_text(dir.path() / "m1.sum.json", R"({"run_id":"m1","finished":5})");
  // This one has no "finished" and is still returned: parsing is enough here, and ordering is not
  // this function's work.
  kestrune::testing::write_text(dir.path() / "m2.sum.json", R"({"run_id":"m2"})");
  kestrune::testing::write_text(dir.path() / "m1.json", R"({"run_id":"m1","moves":[]})");        // the run itself
  kestrune::testing::write_text(dir.path() / "m3.sum.json", R"({"run_id":)");                      // cut short
  kestrune::testing::write_text(dir.path() / "m4.sum.json", "\xff\xfe");                           // no UTF-8
  // The name fits, so only the check of what the entry is, or a failed read, can keep it out.
  std::filesystem::create_directory(dir.path() / "m5.sum.json");           // no file
  auto summaries = analyzer_run_summaries(dir.path());
  std::vector<std::string> ids;
  for (const auto& summary : summaries) {
    ids.emplace_back(summary.at("run_id").as_string());
  }
  std::sort(ids.begin(), ids.end());  // folder order is the file system's
  EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2"}));
  EXPECT_TRUE(analyzer_run_summaries(dir.path() / "absent").empty());
}

}  // namespace
}  // namespace kestrune::analyzer
