/*
 * Checks the pool of replay cases kept in a database table: adding, drawing at random, counting
 * and finding similar ones. A draw stamps the case's used_ms, and a stamped case is not drawn
 * again until the stamp is cleared. A draw's result has two layers, so an error from SQLite stays
 * apart from the answer that nothing is left.
 */
#include "bt/db/cases.hpp"

#include <set>

#include "db_fixture.hpp"

namespace kestrune::bt::db::testing {
namespace {

constexpr std::int64_t case_day = 86400000;

class CasePool : public ReplayDb {
protected:
  // A failed insert is recorded as a test failure and yields id 0, since a fatal gtest assertion
  // cannot be used in a function that returns a value.
  std::int64_t add(std::string_view mode, std::string_view symbol, std::int64_t start_ms) {
    auto id = add_case(conn(), mode, symbol, "binance", 1000, start_ms);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }
};

TEST_F(CasePool, DrawsEachCaseOnceUntilReset) {
  std::set<std::int64_t> added;
  for (int n = 0; n < 5; ++n) {
    added.insert(add("majors", "BTCUSDT", n * case_day));
  }
  add("shitcoins", "PEPEUSDT", 0);
  std::set<std::int64_t> drawn;
  for (int n = 0; n < 5; ++n) {
    auto taken = take_random_case(conn(), "majors");
    ASSERT_TRUE(taken && taken->has_value());
    EXPECT_EQ((*taken)->mode, "majors");
    EXPECT_EQ((*taken)->source, "binance");
    EXPECT_EQ((*taken)->onboard_ms, 1000);
    EXPECT_TRUE(drawn.insert((*taken)->id).second) << "case " << (*taken)->id << " drawn twice";
  }
  EXPECT_EQ(drawn, added);
  // The first number is the mode's whole pool, the second what is still undrawn.
  EXPECT_EQ(case_counts(conn(), "majors"), (CaseCount{5, 0}));
  const auto used_before = count("SELECT SUM(used_ms) FROM cases");
  EXPECT_EQ(answered(take_random_case(conn(), "majors")), std::nullopt);
  // An unchanged sum shows that asking the used-up pool stamped no case again.
  EXPECT_EQ(count("SELECT SUM(used_ms) FROM cases"), used_before);
  EXPECT_EQ(case_counts(conn(), "shitcoins"), (CaseCount{1, 1}));
  db().exec("UPDATE cases SET used_ms=NULL");
  EXPECT_TRUE(take_random_case(conn(), "majors").value().has_value());
}

TEST_F(CasePool, SimilarMeansSameModeAndSymbolWithinADay) {
  add("majors", "BTCUSDT", 10 * case_day);
  struct Probe {
    const char* mode;
    const char* symbol;
    std::int64_t start_ms;
    bool similar;
  };
  // The day is exclusive on both sides: 86399999 ms apart is similar, 86400000 ms apart is not.
  const Probe probes[] = {
      {"majors", "BTCUSDT", 10 * case_day + case_day - 1, true},  {"majors", "BTCUSDT", 10 * case_day - case_day + 1, true},
      {"majors", "BTCUSDT", 10 * case_day + case_day, false},     {"majors", "BTCUSDT", 10 * case_day - case_day, false},
      {"shitcoins", "BTCUSDT", 10 * case_day, false},        {"majors", "ETHUSDT", 10 * case_day, false},
  };
  for (const auto& c : probes) {
    EXPECT_EQ(count_similar_cases(conn(), c.mode, c.symbol, c.start_ms), c.similar) << c.start_ms;
  }
  ASSERT_TRUE(take_random_case(conn(), "majors"));
  EXPECT_EQ(count_similar_cases(conn(), "majors", "BTCUSDT", 10 * case_day), true) << "used cases count too";
}

TEST_F(CasePool, AnEmptyModeCountsZero) {
  EXPECT_EQ(case_counts(conn(), "majors"), (CaseCount{0, 0}));
  EXPECT_EQ(answered(take_random_case(conn(), "majors")), std::nullopt);
}

TEST_F(CasePool, SQLiteFailuresAreErrorsNotAnEmptyPool) {
  add("majors", "BTCUSDT", 0);
  // The draw marks its case with an UPDATE, so this trigger makes it fail. The count checked
  // afterwards shows the case still undrawn.
  db().exec("CREATE TEMP TRIGGER mark_fails BEFORE UPDATE ON main.cases BEGIN SELECT RAISE(ABORT, 'injected fault'); "
            "END");
  auto marked = take_random_case(conn(), "majors");
  ASSERT_FALSE(marked);
  EXPECT_NE(marked.error().find("injected fault"), std::string::npos);
  EXPECT_EQ(case_counts(conn(), "majors"), (CaseCount{1, 1}));
  // A pool whose rows cannot be read fails the draw as well.
  db().exec("DROP TRIGGER mark_fails");
  // The byte ff is never valid UTF-8, so the symbol cannot be read as text. The trigger has to be
  // dropped first because this line is itself an UPDATE on cases.
  db().exec("UPDATE cases SET symbol=CAST(x'ff' AS TEXT)");
  auto unreadable = take_random_case(conn(), "majors");
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().find("symbol"), std::string::npos) << unreadable.error();
  db().exec("DROP TABLE cases");
  EXPECT_FALSE(take_random_case(conn(), "majors"));
  EXPECT_FALSE(case_counts(conn(), "majors"));
  EXPECT_FALSE(add_case(conn(), "majors", "BTCUSDT", "binance", 0, 0));
}

}  // namespace
}  // namespace kestrune::bt::db::testing
