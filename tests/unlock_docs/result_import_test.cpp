/*
 * Checks import_results, which takes result and review files from the work folder, applies them to
 * the coins held by UnlockDocs, and then saves the state and publishes the calendar. The fixture
 * writes files under results, reviews and inbox, calls run, and looks at the coin, the store, the
 * hub's events and the files left behind. The number returned counts the files that changed
 * something, so it is 0 for files left alone, unusable or already applied.
 */
#include "unlock_docs/result_import.hpp"

#include <gtest/gtest.h>

#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "unlock_docs/docs_hub.hpp"
#include "unlocks/unlocks.hpp"

namespace kestrune::unlock_docs {
namespace {

using kestrune::testing::write_text;
using testing::DocsHub;

// Neither group has a date. At launch Team releases 10% of 100 and Fund 20% of 50, so 10 + 10
// makes one entry of 20 tokens once a launch date is known.
constexpr std::string_view two_groups =
    R"({"found":true,"groups":[{"name":"Team","tokens":100,"at_tge_pct":10},{"name":"Fund","tokens":50,"at_tge_pct":20}]})";

// Holds one hub, one state and one calendar for a whole test, so imports within a test build on
// each other.
class Import : public ::testing::Test {
protected:
  std::filesystem::path folder() const { return hub_.folder() / "unlock-docs"; }
  void result(std::string_view key, std::string_view text) { write_text(folder() / "results" / key, text); }
  void review(std::string_view key, std::string_view text) { write_text(folder() / "reviews" / key, text); }
  std::size_t run() { return import_results(docs_, hub_, unlocks_, folder()); }
  // Returns a copy taken inside with_docs, so a value kept from before an import can be compared
  // with the coin after it. A key that is not in the state throws.
  DocCoin coin(std::string_view key) {
    return docs_.with_docs([&](const DocsState& state) { return state.coins.at(std::string(key)); });
  }
  // Counts since the hub was made, not since the last import, so tests expect running totals.
  std::size_t unlock_events() const {
    std::size_t count = 0;
    for (const auto& [name, payload] : hub_.events()) {
      count += name == "unlocks" ? 1 : 0;
    }
    return count;
  }
  bool exists(std::string_view relative) const { return std::filesystem::exists(folder() / relative); }

  DocsHub hub_;
  // A has a bundle hash of 9 but was last read at 1, and it has no launch date; B has one. These
  // two differences drive most of the tests below.
  UnlockDocs docs_{DocsState{.coins = {{"A", {.coin = "A", .hash = 9, .read_hash = 1}},
                                       {"B", {.coin = "B", .tge = "2025-03-10"}}}},
                    std::filesystem::path()};
  unlocks::Unlocks unlocks_;
};

TEST_F(Import, NoResultsFolderDoesNothing) {
  // Only the reviews folder exists here. Without a results folder the import stops before the
  // reviews, so the file stays and no verdict is taken.
  review("A.json", R"({"status":"ok"})");
  EXPECT_EQ(run(), 0u);
  EXPECT_TRUE(exists("reviews/A.json"));
  EXPECT_EQ(coin("A").status, "");
}

TEST_F(Import, OnlyLowerCaseJsonFilesAreResults) {
  // The extension is compared with its case, and files that do not match are neither read nor
  // deleted.
  result("A.JSON", two_groups);
  result("A.txt", two_groups);
  EXPECT_EQ(run(), 0u);
  EXPECT_TRUE(exists("results/A.JSON"));
  EXPECT_TRUE(exists("results/A.txt"));
}

TEST_F(Import, ASchedulesVerdictAndNote) {
  // The rows share one fixture, and run must return 1 each time, so each row has to change what
  // its coin holds from the rows before. The same two groups get a note for A and none for B,
  // because only A lacks a launch date.
  const struct {
    std::string_view name;
    std::string_view key;
    std::string_view text;
    std::string_view stage;
    std::string_view note;
  } cases[] = {
      {"undated groups of a coin without a launch date", "A", two_groups, "read", no_launch_date_note},
      {"undated groups of a coin with a launch date", "B", two_groups, "read", ""},
      {"no schedule and no reason", "A", R"({"found":false})", "none", no_schedule_note},
      {"no schedule with a reason", "A", R"({"found":false,"reason":"only a blog"})", "none", "only a blog"},
      {"found without groups", "A", R"({"found":true,"reason":""})", "none", no_schedule_note},
  };
  for (const auto& c : cases) {
    result(std::string(c.key) + ".json", c.text);
    EXPECT_EQ(run(), 1u) << c.name;
    EXPECT_EQ(coin(c.key).stage, c.stage) << c.name;
    EXPECT_EQ(coin(c.key).note, c.note) << c.name;
  }
}

TEST_F(Import, AReadableResultIsAttachedAndItsFilesGo) {
  // Both inbox files are there to show that a finished read clears the bundle and its PDF along
  // with the result.
  write_text(folder() / "inbox" / "A.md", "bundle");
  write_text(folder() / "inbox" / "A.pdf", "pdf");
  result("A.json", R"({"found":true,"tge_date":"2025-03-05","groups":[{"name":"Team","tokens":100,"at_tge_pct":10}]})");
  EXPECT_EQ(run(), 1u);
  const auto a = coin("A");
  EXPECT_EQ(a.stage, "read");
  // The hash of the bundle is taken over as the one read, 1 becoming 9.
  EXPECT_EQ(a.read_hash, 9u);
  EXPECT_EQ(a.read_at, hub_.clock().now_ms());
  ASSERT_EQ(a.unlocks.size(), 1u);
  // 10% of Team's 100 tokens.
  EXPECT_EQ(a.unlocks[0].tokens, 10);
  EXPECT_FALSE(exists("results/A.json"));
  EXPECT_FALSE(exists("inbox/A.md"));
  EXPECT_FALSE(exists("inbox/A.pdf"));
  EXPECT_EQ(docs_.with_docs([](const DocsState& state) { return state.last_read; }), hub_.clock().now_ms());
  // The stored text is parsed back, which proves that the coin was saved and not just changed in
  // memory.
  EXPECT_EQ(read_docs_state_text(*hub_.market_store().kv_get(std::string(docs_key)))->coins.at("A"), a);
}

TEST_F(Import, AnUnreadableResultMarksTheCoin) {
  write_text(folder() / "inbox" / "A.md", "bundle");
  result("A.json", "the schedule is monthly");
  EXPECT_EQ(run(), 1u);
  const auto a = coin("A");
  EXPECT_EQ(a.stage, "error");
  EXPECT_EQ(a.note, "the result file could not be read: expected value at line 1 column 1");
  // A failed read leaves the old hash of 1 in place, although the result and its bundle are
  // deleted as after a good one.
  EXPECT_EQ(a.read_hash, 1u);
  EXPECT_FALSE(exists("results/A.json"));
  EXPECT_FALSE(exists("inbox/A.md"));

  // One byte over the limit of 8 MiB. The content is blanks, which would not parse either, so the
  // note shows that the size is checked first.
  result("A.json", std::string(max_folder_file_bytes + 1, ' '));
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(coin("A").note, "the result file could not be read: larger than 8388608 bytes");
}

TEST_F(Import, AnApprovalIsWithdrawnOnlyWhenTheEntriesChange) {
  // The first import gives B its entries. The approval is then set again, so that the second
  // import meets an approved coin with equal entries.
  docs_.with_docs([](DocsState& state) { state.coins.at("B").status = "ok"; });
  result("B.json", two_groups);
  run();
  docs_.with_docs([](DocsState& state) { state.coins.at("B").status = "ok"; });
  result("B.json", two_groups);
  run();
  EXPECT_EQ(coin("B").status, "ok");
  // 10% of 200 is again 20 tokens, as with the two groups, but all of it now goes to Team. A
  // changed share is enough to withdraw the approval.
  result("B.json", R"({"found":true,"groups":[{"name":"Team","tokens":200,"at_tge_pct":10}]})");
  run();
  EXPECT_EQ(coin("B").status, "");
  // A rejection stays when the entries change; only "ok" goes back to undecided.
  docs_.with_docs([](DocsState& state) { state.coins.at("B").status = "no"; });
  result("B.json", two_groups);
  run();
  EXPECT_EQ(coin("B").status, "no");
}

TEST_F(Import, AResultForAnUnknownCoinIsDeleted) {
  result("Z.json", two_groups);
  EXPECT_EQ(run(), 0u);
  EXPECT_FALSE(exists("results/Z.json"));
  // Nothing changed, so the state was not even written to the store.
  EXPECT_EQ(hub_.market_store().kv_get(std::string(docs_key)), std::nullopt);
}

TEST_F(Import, Reviews) {
  // Reviews are read only when the results folder exists, even an empty one.
  std::filesystem::create_directories(folder() / "results");
  // The rows run in order on coin A, and each expects what the earlier ones left: "maybe" keeps
  // the "ok" of the first row, and the date set there lasts to the end. The note is replaced every
  // time, by nothing when the review has none.
  const struct {
    std::string_view name;
    std::string_view text;
    std::string_view status;
    std::optional<std::string> tge;
    std::string_view review_note;
  } cases[] = {
      {"an approval with a date", R"({"status":"ok","tge":" 2025-03-04 ","note":"checked"})", "ok", "2025-03-04",
       "checked"},
      {"another word keeps the status", R"({"status":"maybe","note":"unsure"})", "ok", "2025-03-04", "unsure"},
      {"blanks leave the date", R"({"status":"no","tge":"   "})", "no", "2025-03-04", ""},
      {"an unreadable date is ignored", R"({"status":"","tge":"04/03/2025","note":"n"})", "", "2025-03-04", "n"},
      {"JSON in capitals is left alone", "", "", "2025-03-04", "n"},
  };
  for (const auto& c : cases) {
    // An empty text marks the row that writes its file with a capital extension.
    if (c.text.empty()) {
      review("A.JSON", R"({"status":"ok"})");
      EXPECT_EQ(run(), 0u) << c.name;
      EXPECT_TRUE(exists("reviews/A.JSON")) << c.name;
    } else {
      review("A.json", c.text);
      EXPECT_EQ(run(), 1u) << c.name;
    }
    const auto a = coin("A");
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.tge, c.tge) << c.name;
    EXPECT_EQ(a.review_note, c.review_note) << c.name;
    EXPECT_EQ(a.stage, "") << c.name;  // no schedule: stage, note and entries stay
    EXPECT_FALSE(exists("reviews/A.json")) << c.name;
  }
  // A review that cannot be parsed is deleted but not counted, and unlike a bad result it puts no
  // error on the coin.
  review("A.json", "not a verdict");
  EXPECT_EQ(run(), 0u);
  EXPECT_FALSE(exists("reviews/A.json"));
}

TEST_F(Import, AReviewDatesTheScheduleAndApprovesItForTheCalendar) {
  // The result alone would leave A undated with a note. The review in the same run brings the
  // date, which clears the note, creates the entry of 20 tokens and lets it into the calendar, all
  // with one event.
  result("A.json", two_groups);
  review("A.json", R"({"status":"ok","tge":"2025-03-02"})");
  EXPECT_EQ(run(), 2u);
  const auto a = coin("A");
  EXPECT_EQ(a.stage, "read");
  EXPECT_EQ(a.note, "");
  ASSERT_EQ(a.unlocks.size(), 1u);
  EXPECT_EQ(a.unlocks[0].tokens, 20);
  EXPECT_EQ(unlock_events(), 1u);
  const auto events = unlocks_.merged_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].docs);
}

// A results folder whose files cannot be removed gives the same files to every import.
TEST_F(Import, TheSameFilesAgainChangeNothingSoNothingIsSavedOrPublished) {
  result("A.json", two_groups);
  review("B.json", R"({"status":"no","note":"rejected"})");
  EXPECT_EQ(run(), 2u);
  const auto saved = hub_.market_store().kv_get(std::string(docs_key));
  const auto a = coin("A");
  // A minute later a read time set again by mistake would differ from the first.
  hub_.manual_clock().advance(60000);
  result("A.json", two_groups);
  review("B.json", R"({"status":"no","note":"rejected"})");
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(unlock_events(), 1u);
  EXPECT_EQ(hub_.market_store().kv_get(std::string(docs_key)), saved) << "saved once";
  EXPECT_EQ(coin("A"), a) << "its read time stays that of the read that changed it";
  // Different content under the same name counts as a change again and publishes a second time.
  result("A.json", R"({"found":false,"reason":"moved"})");
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(unlock_events(), 2u);
}

TEST_F(Import, OneResultAndOneReviewForTwoCoinsSaveAndPublishOnce) {
  result("A.json", two_groups);
  review("B.json", R"({"status":"no","note":"rejected"})");
  EXPECT_EQ(run(), 2u);
  EXPECT_EQ(unlock_events(), 1u);
  EXPECT_EQ(coin("B").status, "no");
  EXPECT_EQ(coin("B").review_note, "rejected");
  // The files of the first run are gone, so there is nothing left to apply.
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(unlock_events(), 1u);
}

}  // namespace
}  // namespace kestrune::unlock_docs
