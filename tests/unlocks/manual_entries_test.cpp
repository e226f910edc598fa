/*
 * Checks how hand-entered unlocks are validated, tidied and saved. The table tests call
 * validate_manual_list directly, for the error text of a refused list and for the exact entry a
 * good one turns into. The fixture tests go through the commands on a hub and compare the answer,
 * the list in force, the stored text and the number of "unlocks" events. A save is all or nothing:
 * when validation or the store refuses it, the list, the text and the count stay as they were.
 */
#include "unlocks/manual_entries.hpp"

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "feeds/feed_rig.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"
#include "unlocks/unlock_commands.hpp"

namespace kestrune::unlocks {
namespace {

// In milliseconds. Made ids carry the same moment in seconds, 1700000000.
constexpr std::int64_t day = 1'700'000'000'000;

// Leaves id, name and circ at their defaults, so validation has to make an id unless a test sets
// one.
Manual entry(std::string coin, double tokens = 100, std::vector<Alloc> allocs = {}) {
  return Manual{.coin = std::move(coin), .ts = day, .tokens = tokens, .allocs = std::move(allocs)};
}

TEST(ManualEntries, Failures) {
  struct Case {
    std::string_view name;
    std::vector<Manual> entries;
    std::string_view error;
  };
  // Comparisons of NaN with a number by <, <= or > are false, so a check for amounts at or below 0
  // would let it pass. It needs a case of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The ticker is good once tidied, so the missing date, given as ts 0, is the one reason to
  // refuse this entry.
  Manual undated = entry(" $eth");
  undated.ts = 0;
  // Messages count entries from 1, and the first bad entry decides the answer. Tickers take
  // unaccented letters and digits, at most 20 of them. In the last case 50 + 50.02 is 0.02 percent
  // above the unlock, more than the tolerance that lets 100.005 of 100 pass in the next test.
  const Case cases[] = {
      {"a pair", {entry("BTC-USD")}, "unlock 1: the ticker should be letters and digits, like ALLO"},
      {"empty", {entry("ARB"), entry("")}, "unlock 2: the ticker should be letters and digits, like ALLO"},
      {"only dollars", {entry("$$")}, "unlock 1: the ticker should be letters and digits, like ALLO"},
      {"21 characters", {entry(std::string(21, 'A'))}, "unlock 1: the ticker should be letters and digits, like ALLO"},
      {"an accented letter", {entry("CAFÉ")}, "unlock 1: the ticker should be letters and digits, like ALLO"},
      // The date message names the tidied ticker; the third entry is never looked at.
      {"second of three undated", {entry("ARB"), undated, entry("BAD-")}, "unlock 2 (ETH): pick a date"},
      {"no tokens", {entry("ARB", 0)}, "unlock 1 (ARB): the token amount must be above 0"},
      {"negative tokens", {entry("ARB", -1)}, "unlock 1 (ARB): the token amount must be above 0"},
      {"NaN tokens", {entry("ARB", nan)}, "unlock 1 (ARB): the token amount must be above 0"},
      {"infinite tokens", {entry("ARB", std::numeric_limits<double>::infinity())},
       "unlock 1 (ARB): the token amount must be above 0"},
      {"recipients 100.02 of 100", {entry("ARB", 100, {{"A", "airdrop", 50}, {"B", "staking", 50.02}})},
       "unlock 1 (ARB): the recipients add up to more than the unlock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = validate_manual_list(c.entries);
    // error() may be read only when there is no value, so this has to be an ASSERT, which ends the
    // test, and not an EXPECT.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(ManualEntries, Tidying) {
  struct Case {
    std::string_view name;
    Manual given;
    Manual want;
  };
  // Builds an entry from a plain one by replacing its id and recipients; the other fields stay as
  // entry set them. The argument is a copy, so nothing is shared between cases.
  const auto tidy = [](Manual m, std::string id, std::vector<Alloc> allocs) {
    m.id = std::move(id);
    m.allocs = std::move(allocs);
    return m;
  };
  const auto circ_of = [](Manual m, double circ) {
    m.circ = circ;
    return m;
  };
  // A made id is the lower-cased ticker, the time in seconds and the position in the list from 0,
  // as in pepe-1700000000-0. Recipients that cover too little get an "Other" entry for the rest,
  // 100 - 60 = 40, and with no usable recipient "Unknown" takes the whole amount. An unknown
  // category becomes Uncategorized, and a blank recipient is then named after its category. A
  // supply that is negative or NaN is treated as if none was given.
  const Case cases[] = {
      {"ticker tidied", entry("  $$pepe "), tidy(entry("PEPE"), "pepe-1700000000-0", {{"Unknown", "Uncategorized", 100}})},
      {"a quantity prefix is a ticker", entry("1000PEPE"),
       tidy(entry("1000PEPE"), "1000pepe-1700000000-0", {{"Unknown", "Uncategorized", 100}})},
      {"20 characters", entry(std::string(20, 'a')),
       tidy(entry(std::string(20, 'A')), std::string(20, 'a') + "-1700000000-0", {{"Unknown", "Uncategorized", 100}})},
      {"60 of 100", entry("ARB", 100, {{" Fund ", "ecosystem", 60}}),
       tidy(entry("ARB"), "arb-1700000000-0", {{"Fund", "ecosystem", 60}, {"Other", "Uncategorized", 40}})},
      // Within a hundredth of a percent either side the recipients stand as given.
      {"100.005 of 100", entry("ARB", 100, {{"A", "airdrop", 100.005}}),
       tidy(entry("ARB"), "arb-1700000000-0", {{"A", "airdrop", 100.005}})},
      {"99.995 of 100", entry("ARB", 100, {{"A", "airdrop", 99.995}}),
       tidy(entry("ARB"), "arb-1700000000-0", {{"A", "airdrop", 99.995}})},
      {"a negative allocation goes first", entry("ARB", 100, {{"A", "airdrop", -5}}),
       tidy(entry("ARB"), "arb-1700000000-0", {{"Unknown", "Uncategorized", 100}})},
      {"unknown category without recipient", entry("ARB", 100, {{"", "team", 100}}),
       tidy(entry("ARB"), "arb-1700000000-0", {{"Other", "Uncategorized", 100}})},
      {"insiders without recipient", entry("ARB", 100, {{" ", "insiders", 100}}),
       tidy(entry("ARB"), "arb-1700000000-0", {{"Team & insiders", "insiders", 100}})},
      {"negative supply", circ_of(entry("ARB"), -1),
       tidy(entry("ARB"), "arb-1700000000-0", {{"Unknown", "Uncategorized", 100}})},
      {"NaN supply", circ_of(entry("ARB"), std::numeric_limits<double>::quiet_NaN()),
       tidy(entry("ARB"), "arb-1700000000-0", {{"Unknown", "Uncategorized", 100}})},
      {"a given id stays", tidy(entry("ARB"), "mine", {}), tidy(entry("ARB"), "mine", {{"Unknown", "Uncategorized", 100}})},
      {"a blank id is made", tidy(entry("ARB"), " \t", {}),
       tidy(entry("ARB"), "arb-1700000000-0", {{"Unknown", "Uncategorized", 100}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A list of one, so the ids made here end in position 0.
    const auto got = validate_manual_list({c.given});
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->at(0), c.want);
  }
}

TEST(ManualEntries, IdsCountTheReceivedOrderAndTheListComesSortedByTime) {
  // The latest entry is handed in first. It moves to the end of the result but keeps position 0 in
  // its id, and its 5000 ms show there as 1700000005. The two equal entries for A differ in their
  // ids by position alone.
  auto late = entry("B");
  late.ts = day + 5000;
  const auto got = validate_manual_list({late, entry("A"), entry("A")});
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 3U);
  EXPECT_EQ(got->at(0).id, "a-1700000000-1");
  EXPECT_EQ(got->at(1).id, "a-1700000000-2");
  EXPECT_EQ(got->at(2).id, "b-1700000005-0");
  // Saved again, the made ids are given ids and stay although the positions moved.
  EXPECT_EQ(validate_manual_list(*got), got);
}

// The commands on a hub: what a save stores, replaces and tells the page.
class ManualCommands : public ::testing::Test {
protected:
  ManualCommands() : hub_(feeds_.start()) {}
  // Runs before the members are destroyed, so the rig is stopped while hub_ still refers to a
  // living hub.
  ~ManualCommands() override { feeds_.rig().stop(); }

  // The list must be well-formed JSON, since boost::json::parse throws on broken text before the
  // command is reached. What the command itself refuses comes back as the error string.
  std::expected<boost::json::value, std::string> save(std::string_view list) {
    return feeds_unlocks_manual_set(hub_, boost::json::parse(list));
  }
  // Counts the events since the fixture was built. Reading does not reset it, so tests compare
  // with an earlier count or with the number of good saves so far.
  std::size_t unlock_events() { return feeds_.rig().events().of("unlocks").size(); }
  // A missing key reads as an empty string, which keeps a list that was never saved apart from a
  // saved empty one, stored as "[]".
  std::string stored() { return hub_.market_store().kv_get(std::string(manual_key)).value_or(""); }

  // Must stay above hub_: members are initialised in the order of declaration, and hub_ is bound
  // to what feeds_.start() returns.
  feeds::testing::FeedRig feeds_;
  hub::Hub& hub_;
};

// A list the store did not take is not put in force and the page hears of no change: the answer is the store's text.
TEST_F(ManualCommands, AListTheStoreRefusesAnswersItsTextAndKeepsTheOld) {
  ASSERT_TRUE(save(R"([{"coin":"a","ts":1000,"tokens":2}])").has_value());
  // Text and count are taken after the good save and before the store begins to refuse writes, so
  // they describe the state that has to survive.
  const auto kept = stored();
  const auto told = unlock_events();
  hub::testing::refuse_key_value_writes(feeds_.rig().dir().path());
  const auto refused = save(R"([{"coin":"b","ts":2000,"tokens":1}])");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "market store: cannot write \"unlocks_manual\": database or disk is full");
  EXPECT_EQ(stored(), kept);
  EXPECT_EQ(unlock_events(), told);
  // Boost.JSON compares objects without regard to key order, so the list in force can equal the
  // stored text although the two are written with their keys in different orders.
  EXPECT_EQ(feeds_unlocks_manual_get(hub_), boost::json::parse(kept));
}

TEST_F(ManualCommands, AGoodSaveStoresReplacesAndTellsThePage) {
  // The later unlock comes first and has no id; the earlier one brings the id x and a negative
  // supply. The result is sorted by time, yet B is named b-2-0: 2000 ms are 2 seconds, and it was
  // received at position 0.
  const auto saved = save(R"([{"coin":"b","ts":2000,"tokens":1},{"id":"x","coin":"a","ts":1000,"tokens":2,"circ":-1}])");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const std::string want =
      R"([{"allocs":[{"cat":"Uncategorized","to":"Unknown","tokens":2.0}],"circ":0.0,"coin":"A","id":"x","name":"","tokens":2.0,"ts":1000},)"
      R"({"allocs":[{"cat":"Uncategorized","to":"Unknown","tokens":1.0}],"circ":0.0,"coin":"B","id":"b-2-0","name":"","tokens":1.0,"ts":2000}])";
  EXPECT_EQ(types::write_json(*saved), want);
  EXPECT_EQ(types::write_json(feeds_unlocks_manual_get(hub_)), want);
  // The store holds the same values with the keys in another order, starting with id, coin and
  // name. This compares raw text, so a change in key order or number format fails here.
  EXPECT_EQ(stored(), R"([{"id":"x","coin":"A","name":"","ts":1000,"tokens":2.0,"circ":0.0,)"
                      R"("allocs":[{"to":"Unknown","cat":"Uncategorized","tokens":2.0}]},)"
                      R"({"id":"b-2-0","coin":"B","name":"","ts":2000,"tokens":1.0,"circ":0.0,)"
                      R"("allocs":[{"to":"Unknown","cat":"Uncategorized","tokens":1.0}]}])");
  EXPECT_EQ(unlock_events(), 1U);
  // The event is an empty object: it says that the list changed, not what is in it.
  EXPECT_EQ(feeds_.rig().events().of("unlocks").at(0), boost::json::object{});
  // The stored list is the one the next start reads.
  EXPECT_EQ(Unlocks::load(hub_.market_store())->manual_json(), *saved);
  // An empty list is a list: it removes every entry.
  ASSERT_TRUE(save("[]").has_value());
  EXPECT_EQ(types::write_json(feeds_unlocks_manual_get(hub_)), "[]");
  EXPECT_EQ(stored(), "[]");
  EXPECT_EQ(unlock_events(), 2U);
}

TEST_F(ManualCommands, AFailedSaveChangesNothing) {
  // This save gives the list to keep and the one event that the count in the loop below stands
  // for.
  ASSERT_TRUE(save(R"([{"id":"keep","coin":"K","ts":1,"tokens":1}])").has_value());
  const auto before = stored();
  struct Case {
    std::string_view name;
    std::string_view list;
    std::string_view error;
  };
  // Errors come from two stages. Entries that cannot be read are refused with "not a list of
  // unlocks", readable ones by validation with "unlock" and their number. Eight values are one
  // more than the seven fields of a stored entry. The undated entry in the last case lacks its
  // tokens too, and the date is what gets reported.
  const Case cases[] = {
      {"an object", "{}", "not a list of unlocks: invalid type: map, expected a sequence"},
      {"an element that does not read", R"([{"coin":"A","ts":1,"tokens":1},{"ts":"soon"}])",
       "not a list of unlocks: invalid type: string \"soon\", expected i64"},
      {"a number", "[5]", "not a list of unlocks: invalid type: integer `5`, expected struct Manual"},
      {"a recipient without cat", R"([{"coin":"A","ts":1,"tokens":1,"allocs":[{"to":"T","tokens":1}]}])",
       "not a list of unlocks: missing field `cat`"},
      {"an entry of eight values", R"([["i","A","n",1,1,0,[],0]])",
       "not a list of unlocks: invalid length 8, expected fewer elements in array"},
      // The parsed argument holds the infinity its text overflowed to; saving refuses it as an amount.
      {"tokens past the float range", R"([{"coin":"A","ts":1,"tokens":1e400}])",
       "unlock 1 (A): the token amount must be above 0"},
      {"second of three undated", R"([{"coin":"A","ts":1,"tokens":1},{"coin":"b"},{"coin":"C","ts":1,"tokens":1}])",
       "unlock 2 (B): pick a date"},
  };
  // The cases share one fixture, so a save that wrongly got through would also fail the rounds
  // after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = save(c.list);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(types::write_json(feeds_unlocks_manual_get(hub_)).find("keep") != std::string::npos, true);
    EXPECT_EQ(unlock_events(), 1U);
  }
}

}  // namespace
}  // namespace kestrune::unlocks
