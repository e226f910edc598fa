/*
 * Checks how a JSON review is read, applied to a coin's record and announced, and when a scan step
 * is refused. The fixture's review() passes its text through read_review and then apply_review,
 * both working on the same docs_, hub_ and unlocks_. A test then looks at a copy of the coin, at
 * the events the hub recorded and at the stored key, so it can tell a change held in memory from
 * one that was saved.
 */
#include "unlock_docs/docs_commands.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "unlock_docs/docs_hub.hpp"
#include "unlocks/unlocks.hpp"

namespace kestrune::unlock_docs {
namespace {

// A review needs an object whose coin is a string: a number, an array and null all end in the same
// error. Another member of the wrong type is no error: the numeric tge is dropped and the rest is
// kept.
TEST(ReadReview, Cases) {
  EXPECT_EQ(read_review(boost::json::parse(R"({"coin":5})")).error(), "no coin");
  EXPECT_EQ(read_review(boost::json::parse(R"(["FOO"])")).error(), "no coin");
  EXPECT_EQ(read_review(boost::json::parse("null")).error(), "no coin");
  const auto review = read_review(boost::json::parse(R"({"coin":"FOO","status":"ok","tge":7,"add_url":"u"})"));
  ASSERT_TRUE(review.has_value());
  EXPECT_EQ(*review, (Review{.coin = "FOO", .status = "ok", .add_url = "u"}));
}

// One group of 1000 tokens vesting monthly over 12 months. It carries no calendar date, so unlock
// entries appear only once a review supplies the launch date.
Schedule dated_schedule() {
  Schedule schedule;
  schedule.found = true;
  schedule.groups.push_back(Group{.name = "Team", .category = "Team", .tokens = 1000, .vesting = "monthly",
                                  .vest_months = 12});
  return schedule;
}

class ReviewTest : public ::testing::Test {
protected:
  ReviewTest() {
    docs_.with_docs([](DocsState& state) {
      // FOO starts with a stage and a note that a review is expected to change; SCH already has a
      // schedule, so dates can be worked out for it.
      state.coins["FOO"] = DocCoin{.coin = "FOO", .stage = "no_docs", .review_note = "from the reader"};
      state.coins["SCH"] = DocCoin{.coin = "SCH", .stage = "read", .schedule = dated_schedule()};
    });
  }

  // The text must be a readable review, because *read is used right after the check. EXPECT_TRUE
  // is needed here, as ASSERT_TRUE works only in functions that return void.
  std::expected<void, std::string> review(std::string_view json) {
    auto read = read_review(boost::json::parse(json));
    EXPECT_TRUE(read.has_value());
    return apply_review(docs_, hub_, unlocks_, *read);
  }
  DocCoin coin(const std::string& key) {
    return docs_.with_docs([&](const DocsState& state) { return state.coins.at(key); });
  }

  testing::DocsHub hub_;
  UnlockDocs docs_{DocsState{}, std::filesystem::path()};
  unlocks::Unlocks unlocks_;
};

// Each row is stopped by a different check. The first one shows that coin keys are case-sensitive:
// "foo" does not find FOO.
TEST_F(ReviewTest, Messages) {
  const struct {
    std::string_view name;
    std::string_view review;
    std::string_view error;
  } cases[] = {
      {"unknown coin", R"({"coin":"foo"})", "no such coin in the list"},
      {"bad status", R"({"coin":"FOO","status":"maybe"})", "bad status"},
      {"day first with dots", R"({"coin":"FOO","tge":"14.03.2025"})", "the date should look like 2025-03-14"},
      {"plain words", R"({"coin":"FOO","add_url":"the docs page"})", "that is not a web address"},
      {"ftp", R"({"coin":"FOO","add_url":"ftp://foo.example/a"})", "only web pages can be added"},
      {"a data provider", R"({"coin":"FOO","add_url":"https://www.coingecko.com/en/coins/foo"})",
       data_provider_refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one hub, so the count is taken anew for each of them.
    const auto events_before = hub_.events().size();
    const auto got = review(c.review);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(hub_.events().size(), events_before);  // no event for a refused review
  }
  EXPECT_FALSE(hub_.market_store().kv_get(std::string(docs_key)).has_value());
}

// The status is applied before the date is checked, so the refused review still leaves "ok" behind
// and clears the reader's note.
TEST_F(ReviewTest, StatusBeforeAFailingDateStaysInMemory) {
  ASSERT_FALSE(review(R"({"coin":"FOO","status":"ok","tge":"14.03.2025"})").has_value());
  EXPECT_EQ(coin("FOO").status, "ok");
  EXPECT_EQ(coin("FOO").review_note, "");
}

TEST_F(ReviewTest, AddAndDropPages) {
  ASSERT_TRUE(review(R"({"coin":"FOO","add_url":"  https://foo.example/tokenomics  "})").has_value());
  // The first address was trimmed when it was added, so this one is a duplicate and the list stays
  // at one entry.
  ASSERT_TRUE(review(R"({"coin":"FOO","add_url":"https://foo.example/tokenomics"})").has_value());
  auto foo = coin("FOO");
  EXPECT_EQ(foo.user_urls, std::vector<std::string>{"https://foo.example/tokenomics"});
  EXPECT_EQ(foo.stage, "queued");
  EXPECT_EQ(foo.note, "page added: run Find docs again");
  ASSERT_TRUE(review(R"({"coin":"SCH","add_url":"https://sch.example/"})").has_value());
  // A new page moves FOO from no_docs to queued, but a coin whose schedule was read keeps its
  // stage.
  EXPECT_EQ(coin("SCH").stage, "read");
  ASSERT_TRUE(review(R"({"coin":"FOO","drop_url":" https://foo.example/tokenomics"})").has_value());
  EXPECT_EQ(coin("FOO").user_urls.size(), 1u);  // the drop is exact
  ASSERT_TRUE(review(R"({"coin":"FOO","drop_url":"https://foo.example/tokenomics"})").has_value());
  EXPECT_TRUE(coin("FOO").user_urls.empty());
}

TEST_F(ReviewTest, LaunchDateDerivesTheEntries) {
  ASSERT_TRUE(review(R"({"coin":"SCH","tge":" 2025-03-14 "})").has_value());
  auto sch = coin("SCH");
  EXPECT_EQ(sch.tge, "2025-03-14");
  EXPECT_FALSE(sch.unlocks.empty());
  EXPECT_EQ(sch.stage, "read");
  EXPECT_EQ(sch.note, "");
  // A date of blanks only clears the launch date, and the entries derived from it go too.
  ASSERT_TRUE(review(R"({"coin":"SCH","tge":"   "})").has_value());
  sch = coin("SCH");
  EXPECT_EQ(sch.tge, std::nullopt);
  EXPECT_TRUE(sch.unlocks.empty());
  EXPECT_EQ(sch.note, "schedule found but no launch date: type it in to get the unlock dates");
}

// An approval saves once and sends the calendar's and the finder's events.
TEST_F(ReviewTest, ApprovalReachesTheCalendar) {
  ASSERT_TRUE(review(R"({"coin":"SCH","tge":"2025-03-14"})").has_value());
  // Counted after the date was set, so that only the approval's own events are compared.
  const auto events_before = hub_.events().size();
  ASSERT_TRUE(review(R"({"coin":"SCH","status":"ok"})").has_value());
  const auto events = hub_.events();
  ASSERT_EQ(events.size(), events_before + 2);
  EXPECT_EQ(events[events_before].first, "unlocks");
  EXPECT_EQ(events[events_before + 1].first, "unlock_docs");
  EXPECT_TRUE(hub_.market_store().kv_get(std::string(docs_key)).has_value());
  EXPECT_FALSE(unlocks_.merged_events().empty());
}

// Step names are case-sensitive, so "Find" is unknown. The second call meets a running flag set by
// hand; stop is set as well, because a refused start must not cancel a stop already requested from
// the scan in progress.
TEST(RunStep, RefusesUnknownStepsAndASecondRun) {
  auto docs = std::make_shared<UnlockDocs>(DocsState{}, std::filesystem::path());
  EXPECT_EQ(run_step("Find", {.docs = docs}).error(), "unknown step");
  docs->running.store(true);
  docs->stop.store(true);
  EXPECT_EQ(run_step("find", {.docs = docs}).error(), "a scan is already running");
  EXPECT_TRUE(docs->stop.load());  // left as it was
}

}  // namespace
}  // namespace kestrune::unlock_docs
