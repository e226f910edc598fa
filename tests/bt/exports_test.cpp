/*
 * Runs the CSV and review exports against a trainer state in a temporary folder and checks the
 * paths they return and the files they leave. The fixture points XDG_DOWNLOAD_DIR at its own
 * folder and drives the state with a manual clock, whose second ends up in the file names. Tests
 * journal trades through the state's database first, then export and read the files back. The
 * variable belongs to the whole process, so it is unset again after each test.
 */
#include "bt/review/exports.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bt/journal/journal.hpp"
#include "bt/state/app_state.hpp"
#include "support/temp_dir.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t at_ms = 1700000000000;  // 2023-11-14 22:13:20

// A trainer state over a fresh database whose Downloads folder is the case's own.
class Exports : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(downloads);
    ::setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
    auto built = AppState::create({.data_dir = dir / "data", .env_bt_db = (dir / "replay.sqlite").string(), .clock = &clock});
    ASSERT_TRUE(built) << built.error();
    state = std::move(*built);
  }
  void TearDown() override { ::unsetenv("XDG_DOWNLOAD_DIR"); }

  // Journals a session together with its trade. Only the result in R varies; the JSON texts are an
  // empty object and an empty list.
  void add_trade(double r) {
    const db::JournalSession session{.mode = "majors", .symbol = "BTCUSDT", .source = "binance", .plan_tf = "1h",
                                     .decision = "trade"};
    ASSERT_TRUE(state->db->step([&](db::Connection& conn) {
      return db::save_trade(conn, session, {.mode = "majors", .side = "long", .net_r = r}, "{}", "[]");
    }));
  }

  // Order matters here: `downloads` is built from `dir`, and the state, which holds a pointer to
  // the clock, is destroyed before the clock and the folder.
  kestrune::testing::TempDir dir;
  fs::path downloads = dir / "Downloads";
  types::ManualClock clock{at_ms};
  std::shared_ptr<AppState> state;
};

TEST_F(Exports, CsvFilesOfOneSecondReplaceEachOther) {
  add_trade(1);
  const auto first = bt_export_csv(*state);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (std::vector<std::string>{(downloads / "plot-winder-trades-20231114-221320.csv").string(),
                                               (downloads / "plot-winder-sessions-20231114-221320.csv").string()}));
  add_trade(2);
  // The clock starts on a full second, so 999 ms later the names are the same and the files are
  // replaced. Three line ends in the trades file are the header and two trades.
  clock.advance(999);
  ASSERT_EQ(bt_export_csv(*state), first);
  EXPECT_EQ(std::ranges::distance(fs::directory_iterator(downloads)), 2);
  const auto trades = kestrune::testing::read_text(first->front());
  EXPECT_EQ(std::ranges::count(trades, '\n'), 3) << trades;
}

TEST_F(Exports, AFolderThatCannotTakeTheFileAnswersTheSystemsText) {
  // A folder under the second file's name makes that write fail after the first has succeeded; the
  // first file is not taken back.
  fs::create_directories(downloads / "plot-winder-sessions-20231114-221320.csv");
  EXPECT_EQ(bt_export_csv(*state), std::unexpected(std::string("Is a directory")));
  EXPECT_TRUE(fs::is_regular_file(downloads / "plot-winder-trades-20231114-221320.csv"));  // written before it
  ::setenv("XDG_DOWNLOAD_DIR", (dir / "missing").c_str(), 1);
  EXPECT_EQ(bt_export_csv(*state).error(), "the Downloads folder '" + (dir / "missing").string() + "' does not exist");
}

TEST_F(Exports, TheReviewWritesMarkdownThenJsonFromOneRead) {
  add_trade(1);
  const auto files = bt_export_review(*state);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, (std::vector<std::string>{(downloads / "plot-winder-review-20231114-221320.md").string(),
                                               (downloads / "plot-winder-review-20231114-221320.json").string()}));
  const auto markdown = kestrune::testing::read_text(files->front());
  EXPECT_TRUE(markdown.starts_with("# Backtest review\n\nGenerated 2023-11-14 22:13 UTC.")) << markdown;
  EXPECT_NE(markdown.find("\n- 1 trades (1 majors, 0 shitcoins), 0 passes (No trade)."), std::string::npos) << markdown;
  const auto json = kestrune::testing::read_text(files->back());
  EXPECT_TRUE(json.starts_with(R"({"generated_ms":1700000000000,"notes":")")) << json;

  // The blob replaces the plan's JSON text so that reading the trades fails. The folder is emptied
  // first, since the files of the earlier export would hide whether this one wrote anything.
  state->db->step([](db::Connection& conn) { conn.db().exec("UPDATE trades SET plan_json=x'ff'"); });
  fs::remove_all(downloads);
  fs::create_directories(downloads);
  EXPECT_FALSE(bt_export_review(*state));
  EXPECT_TRUE(fs::is_empty(downloads));  // a database error writes nothing
}

}  // namespace
}  // namespace kestrune::bt
