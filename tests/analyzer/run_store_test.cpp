/*
 * Checks saving runs to a folder and reading them back, with a full file and a summary file for
 * each run. File names come from the run's own id, so an id must pass a check before it gives a
 * path. Listing and "latest" work from the summaries, newest finished first, and saving also trims
 * the folder to ten runs. Each test that touches files has its own temporary directory.
 */
#include "analyzer/run_store.hpp"

#include <algorithm>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "types/json_write.hpp"

namespace kestrune::analyzer {
namespace {

using kestrune::testing::TempDir;

// The id stands in two places on purpose: the one at the top names the files, and the one in the
// summary is what "latest" resolves to. They must be the same for a run to be found again.
boost::json::value stored_run(std::string_view id, std::int64_t finished) {
  return boost::json::object{{"run_id", id},
                             {"summary", {{"run_id", id}, {"finished", finished}, {"moves", 0}}},
                             {"moves", boost::json::array{}},
                             {"patterns", boost::json::array{}},
                             {"notes", boost::json::array{}}};
}

std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  return names;
}

TEST(RunIds, OnlyMAndDigitsNameAFile) {
  const std::string digits38(38, '7');
  // The length limit lies at m with 38 digits; one digit more is refused. A lone m passes.
  // Separators and dots fail, so an id cannot lead out of the folder.
  const std::pair<std::string, bool> cases[] = {
      {"m1712345678", true}, {"m", true},      {"m" + digits38, true}, {"m" + digits38 + "7", false},
      {"M123", false},       {"m12a", false},  {"..", false},          {"", false},
      {"m1/../x", false},    {"1712345678", false},
  };
  TempDir dir;
  for (const auto& [id, valid] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(run_file_path(dir.path(), id).has_value(), valid);
    EXPECT_EQ(summary_file_path(dir.path(), id).has_value(), valid);
    if (valid) {
      EXPECT_EQ(*summary_file_path(dir.path(), id), dir.path() / (id + ".sum.json"));
    }
  }
}

TEST(SortRunsByFinished, NewestFirstUnusableLastInFolderOrder) {
  std::vector<boost::json::value> summaries{
      boost::json::parse(R"({"run_id":"a","finished":5})"),   boost::json::parse(R"({"run_id":"b"})"),
      boost::json::parse(R"({"run_id":"c","finished":9})"),   boost::json::parse(R"({"run_id":"d","finished":1.5})"),
      boost::json::parse(R"({"run_id":"e","finished":7})"),   boost::json::parse(R"({"run_id":"f","finished":"9"})"),
      boost::json::parse(R"({"run_id":"g","finished":7})"),   boost::json::parse("null"),
      boost::json::parse(R"({"run_id":"h","finished":18446744073709551615})"),
  };
  sort_runs_by_finished(summaries);
  std::string order;
  for (const auto& summary : summaries) {
    order += summary.is_object() ? std::string(summary.at("run_id").as_string()) : "-";
  }
  // c has 9, e and g share 7 and keep their order, and a has 5. Behind them, in input order, come
  // the values that are missing, fractional, text or beyond a signed 64-bit integer, and the null
  // summary, shown as a dash.
  EXPECT_EQ(order, "cegabdf-h");
}

TEST(SaveAnalyzerRun, WritesBothFilesAndReadsThemBack) {
  TempDir dir;
  const auto folder = dir.path() / "data" / "analyzer";  // made with its parents
  const auto run = stored_run("m100", 100);
  ASSERT_TRUE(save_analyzer_run(folder, run));
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"m100.json", "m100.sum.json"}));
  EXPECT_EQ(kestrune::testing::read_text(folder / "m100.json"), types::write_json(run));
  EXPECT_EQ(kestrune::testing::read_text(folder / "m100.sum.json"), types::write_json(run.at("summary")));
  EXPECT_EQ(load_analyzer_run(folder, "m100"), run);
  EXPECT_EQ(load_analyzer_run(folder, "latest"), run);
  EXPECT_EQ(resolve_run_id(folder, "latest"), "m100");
  // A well-formed id without a file and an id that can name no file give the same empty result, so
  // a caller cannot tell them apart.
  EXPECT_EQ(load_analyzer_run(folder, "m101"), std::nullopt);
  EXPECT_EQ(load_analyzer_run(folder, ".."), std::nullopt);
}

TEST(SaveAnalyzerRun, RefusesIdsThatNameNoFile) {
  TempDir dir;
  for (const auto* body : {R"({"run_id":"../x","summary":{}})", R"({"summary":{}})", R"({"run_id":5})", "[]"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(save_analyzer_run(dir.path(), boost::json::parse(body)).error(), "bad run id");
  }
  // The refusal comes before any write, so not even one of the two files is left.
  EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(SaveAnalyzerRun, AFolderThatCannotBeMadeIsTheError) {
  TempDir dir;
  // A plain file stands where a parent folder is needed. Making a folder below it fails whatever
  // the user's permissions are, so the test does not depend on who runs it.
  kestrune::testing::write_text(dir.path() / "file", "x");
  const auto saved = save_analyzer_run(dir.path() / "file" / "analyzer", stored_run("m1", 1));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("cannot create ")) << saved.error();
}

TEST(SaveAnalyzerRun, KeepsTheTenNewestByFinished) {
  TempDir dir;
  // A summary by hand without a usable "finished" goes first; files of other kinds are left alone.
  kestrune::testing::write_text(dir.path() / "by hand.sum.json", R"({"run_id":"m999","finished":1.5})");
  kestrune::testing::write_text(dir.path() / "m999.json", "{}");
  kestrune::testing::write_text(dir.path() / "notes.txt", "mine");
  // Finished times in an order that is not the save order.
  const std::int64_t finished[] = {50, 10, 120, 30, 110, 60, 20, 100, 40, 90, 80, 70};
  for (std::size_t index = 0; index < std::size(finished); ++index) {
    ASSERT_TRUE(save_analyzer_run(dir.path(), stored_run(fmt::format("m{}", index), finished[index])));
  }
  std::vector<std::string> kept;
  for (const auto& summary : analyzer_runs(dir.path())) {
    // Compared as text because the hand-made summary holds 1.5, for which as_int64 would throw.
    // Boost.JSON writes it as 1.5E0.
    kept.push_back(boost::json::serialize(summary.at("finished")));
  }
  // The hand-made summary sorted last and its id's files went; its own name is no run's, so it stays listed.
  EXPECT_EQ(kept, (std::vector<std::string>{"120", "110", "100", "90", "80", "70", "60", "50", "40", "30", "1.5E0"}));
  const auto files = files_in(dir.path());
  EXPECT_EQ(files.size(), 22u);  // ten runs of two files, the hand-made summary and notes.txt
  EXPECT_EQ(std::ranges::count(files, std::string("notes.txt")), 1);
  EXPECT_EQ(std::ranges::count(files, std::string("m999.json")), 0);
  // No temporary file may be left in the folder once the saves are done.
  EXPECT_EQ(std::ranges::count_if(files, [](const std::string& name) { return name.ends_with(".tmp"); }), 0);
  EXPECT_EQ(std::ranges::count(files, std::string("m1.json")), 0);      // finished 10
  EXPECT_EQ(std::ranges::count(files, std::string("m6.sum.json")), 0);  // finished 20
}

TEST(AnalyzerRuns, EmptyWithoutFolderAndLatestNeedsARun) {
  TempDir dir;
  // A folder that does not exist counts as having no runs, not as an error.
  EXPECT_TRUE(analyzer_runs(dir.path() / "absent").empty());
  EXPECT_EQ(load_analyzer_run(dir.path() / "absent", "latest"), std::nullopt);
  kestrune::testing::write_text(dir.path() / "x.sum.json", R"({"finished":5})");  // newest has no run_id
  EXPECT_EQ(resolve_run_id(dir.path(), "latest"), std::nullopt);
}

}  // namespace
}  // namespace kestrune::analyzer
