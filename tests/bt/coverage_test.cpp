/*
 * Checks the arithmetic on half-open time ranges, first on plain lists and then through the
 * candle_coverage table of a fresh replay database. Merging and gap finding are called directly
 * with tables of cases. The stored tests add ranges and load them back over the same connection,
 * so what loads must already be merged, and each key must keep its own list.
 */
#include "bt/db/coverage.hpp"

#include "db_fixture.hpp"

namespace kestrune::bt::db::testing {
namespace {

using Ranges = std::vector<TimeRange>;

TEST(CoverageRanges, MergeNormalises) {
  struct Case {
    Ranges input;
    Ranges merged;
  };
  // A shared endpoint joins two ranges, as at 60000, while a start of 60001 leaves a hole of one
  // and keeps them apart. Empty and inverted ranges such as {2, 2} and {3, 1} vanish.
  const Case cases[] = {
      {{{5, 9}, {1, 3}, {3, 4}, {7, 7}}, {{1, 4}, {5, 9}}},
      {{{0, 60000}, {60000, 120000}}, {{0, 120000}}},
      {{{0, 60000}, {60001, 120000}}, {{0, 60000}, {60001, 120000}}},
      {{{0, 100}, {10, 20}}, {{0, 100}}},
      {{{0, 10}, {20, 30}, {5, 25}}, {{0, 30}}},
      {{{3, 1}, {2, 2}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_ranges(c.input), c.merged);
  }
}

TEST(CoverageRanges, GapsAreWhatNoRangeCovers) {
  struct Case {
    Ranges ranges;
    std::int64_t from;
    std::int64_t to;
    Ranges gaps;
  };
  // The ranges may overlap: {10, 20} inside {0, 30} must not pull the covered end back to 20, so
  // the gap starts at 30.
  const Case cases[] = {
      {{}, 0, 50, {{0, 50}}},
      {{}, 50, 50, {}},
      {{{0, 10}}, 60, 40, {}},
      {{{10, 20}, {30, 40}}, 0, 50, {{0, 10}, {20, 30}, {40, 50}}},
      {{{10, 20}, {30, 40}}, 15, 35, {{20, 30}}},
      {{{10, 20}, {30, 40}}, 12, 18, {}},
      {{{0, 30}, {10, 20}}, 0, 40, {{30, 40}}},
      {{{0, 30}, {10, 35}}, 0, 40, {{35, 40}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(coverage_gaps(c.ranges, c.from, c.to), c.gaps) << c.from << ".." << c.to;
  }
}

class StoredCoverage : public ReplayDb {
protected:
  Ranges stored(std::string_view key = "binance") {
    auto ranges = load_coverage(conn(), "BTCUSDT", key);
    EXPECT_TRUE(ranges) << ranges.error();
    return ranges.value_or(Ranges{});
  }
};

TEST_F(StoredCoverage, AddsMergeIntoTheStoredRanges) {
  struct Step {
    std::int64_t start;
    std::int64_t end;
    Ranges after;
  };
  const Step steps[] = {
      {0, 60000, {{0, 60000}}},
      {60000, 120000, {{0, 120000}}},
      {120001, 180000, {{0, 120000}, {120001, 180000}}},
      {500, 1000, {{0, 120000}, {120001, 180000}}},
      {200000, 200000, {{0, 120000}, {120001, 180000}}},
      {300000, 200000, {{0, 120000}, {120001, 180000}}},
      {100000, 190000, {{0, 190000}}},
  };
  // Rows carry over from step to step, so the order matters: the last add bridges the hole at
  // 120000 and swallows both earlier ranges.
  for (const auto& step : steps) {
    ASSERT_TRUE(add_coverage(conn(), "BTCUSDT", "binance", step.start, step.end));
    EXPECT_EQ(stored(), step.after) << step.start << ".." << step.end;
  }
  EXPECT_TRUE(stored("funding").empty()) << "keys are apart";
}

TEST_F(StoredCoverage, AFailingInsertKeepsTheOldRanges) {
  ASSERT_TRUE(add_coverage(conn(), "BTCUSDT", "tf:300000:binance", 0, 100));
  // The trigger blocks inserts alone, so a delete made ahead of the insert would go through; the
  // old range survives only if a failed add undoes all it did.
  fail_inserts_into("candle_coverage");
  auto added = add_coverage(conn(), "BTCUSDT", "tf:300000:binance", 200, 300);
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().find("injected fault"), std::string::npos);
  EXPECT_EQ(stored("tf:300000:binance"), (Ranges{{0, 100}}));
  // An empty range touches nothing, not even the failing table.
  EXPECT_TRUE(add_coverage(conn(), "BTCUSDT", "tf:300000:binance", 300, 300));
}

}  // namespace
}  // namespace kestrune::bt::db::testing
