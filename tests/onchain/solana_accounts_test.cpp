/*
 * Covers the functions that turn Solana node answers into holders, balances and watch lists, and
 * those that write these lists as text and read them back. None of the tests needs a hub or a
 * network: they pass in parsed JSON or plain records and compare what comes out. Node answers are
 * read leniently, so an entry of the wrong shape is skipped. Stored lists are read strictly, so
 * one bad part refuses the whole text.
 */
#include "onchain/solana_accounts.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "onchain/solana_lists.hpp"

namespace kestrune::onchain {
namespace {

constexpr std::int64_t hour_ms = 3600000;

// The argument is the inside of the tokenAmount object, written as JSON members. Doubled braces
// are literal ones for fmt, and the triple pair around the placeholder is a literal brace plus the
// placeholder. The owner is "W" in each account built here.
boost::json::value token_account(std::string_view amount) {
  return boost::json::parse(
      fmt::format(R"({{"data":{{"parsed":{{"info":{{"owner":"W","tokenAmount":{{{}}}}}}},"program":"spl-token"}}}})",
                  amount));
}

// "uiAmountString" wins when it is a number, so "7" beside 3 gives 7. Text such as "abc" falls
// back to "uiAmount", which gives 3. With neither usable, or with an owner that is not text, there
// is no account at all rather than one holding zero.
TEST(SolanaAccountsTest, TokenAccountsReadTheDecimalTextFirst) {
  const struct {
    boost::json::value account;
    std::optional<double> want;
  } cases[] = {
      {token_account(R"("uiAmountString":"12.5","uiAmount":12.5)"), 12.5},
      {token_account(R"("uiAmount":null)"), std::nullopt},
      {token_account(R"("uiAmountString":"abc","uiAmount":3)"), 3},
      {token_account(R"("uiAmountString":"7","uiAmount":3)"), 7},
      {token_account(R"("uiAmount":2)"), 2},
      {nullptr, std::nullopt},
      {boost::json::parse(R"({"data":["AAAA","base64"]})"), std::nullopt},
      {boost::json::parse(R"({"data":{"parsed":{"info":{"owner":5,"tokenAmount":{"uiAmount":1}}}}})"), std::nullopt},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    const auto read = parse_token_account(cases[index].account);
    // Must stop the test on a mismatch, as the lines below read both optionals.
    ASSERT_EQ(read.has_value(), cases[index].want.has_value());
    if (read) {
      EXPECT_EQ(read->owner, "W");
      EXPECT_EQ(read->amount, *cases[index].want);
    }
  }
}

TEST(SolanaAccountsTest, ListReadersKeepTheirTextMembersInOrder) {
  // The last entry has both members, so it appears in both lists; the number 7 and the numeric
  // address appear in neither.
  const auto value = boost::json::parse(R"([{"address":"A"},7,{"address":1},{"pubkey":"P"},{"address":"B","pubkey":"Q"}])");
  EXPECT_EQ(largest_account_addresses(value), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(owner_account_pubkeys(value), (std::vector<std::string>{"P", "Q"}));
  EXPECT_TRUE(largest_account_addresses(boost::json::parse(R"({"address":"A"})")).empty());
  const std::vector<std::string> accounts{"a1", "a2", "a3"};
  // Accounts and values pair up by position. "a2" has a null value and "a3" has none, so only "a1"
  // yields a holder.
  const std::vector<boost::json::value> values{token_account(R"("uiAmount":1)"), nullptr};
  EXPECT_EQ(holders_from_accounts(accounts, values), (std::vector<Holder>{{"a1", "W"}}));
}

TEST(SolanaAccountsTest, TokenDeltasArePostMinusPrePerOwnerOfTheMint) {
  // A goes from 100 to 40, which gives -60. C stays at 9 and is left out rather than reported as
  // 0. D has no earlier balance, so its 60 counts in full. E has no amount, one row has no owner,
  // and B holds another mint, so none of them appears.
  const auto tx = boost::json::parse(R"({"meta":{
    "preTokenBalances":[{"mint":"M","owner":"A","uiTokenAmount":{"uiAmountString":"100"}},
                        {"mint":"X","owner":"B","uiTokenAmount":{"uiAmount":5}},
                        {"mint":"M","owner":"C","uiTokenAmount":{"uiAmount":9}},
                        {"mint":"M","owner":"E","uiTokenAmount":{}},
                        {"mint":"M","uiTokenAmount":{"uiAmount":9}}],
    "postTokenBalances":[{"mint":"M","owner":"A","uiTokenAmount":{"uiAmountString":"40","uiAmount":40}},
                         {"mint":"M","owner":"C","uiTokenAmount":{"uiAmount":9}},
                         {"mint":"M","owner":"D","uiTokenAmount":{"uiAmount":60}}]}})");
  EXPECT_EQ(solana_token_deltas(tx, "M"), (std::unordered_map<std::string, double>{{"A", -60}, {"D", 60}}));
  // A null meta, or balances that are not an array, mean no changes and no error.
  EXPECT_TRUE(solana_token_deltas(boost::json::parse(R"({"meta":null})"), "M").empty());
  EXPECT_TRUE(solana_token_deltas(boost::json::parse(R"({"meta":{"preTokenBalances":{}}})"), "M").empty());
}

TEST(SolanaAccountsTest, HolderListsAreDueAfterTwelveHours) {
  const std::int64_t now = 100 * hour_ms;
  EXPECT_TRUE(holder_list_is_stale({}, "M", now));
  // The limit is strict: a list 13 hours old is due, while one exactly 12 hours old is not. A mint
  // without a list is always due.
  const HolderLists lists{{"a", {now - 11 * hour_ms, {}}}, {"b", {now - 13 * hour_ms, {}}}, {"c", {now - 12 * hour_ms, {}}}};
  EXPECT_FALSE(holder_list_is_stale(lists, "a", now));
  EXPECT_TRUE(holder_list_is_stale(lists, "b", now));
  EXPECT_FALSE(holder_list_is_stale(lists, "c", now));
  EXPECT_TRUE(holder_list_is_stale(lists, "z", now));
  const std::vector<std::string> mints{"a", "z1", "b", "z2", "c", "z3", "z4", "z5"};
  // Keeps the order of the mints and stops at four: "a" and "c" are fresh and skipped, so "z3"
  // takes the last place and "z4" waits.
  EXPECT_EQ(stale_mints(mints, lists, 4, now), (std::vector<std::string>{"z1", "b", "z2", "z3"}));
}

TEST(SolanaAccountsTest, WatchListReadsHoldersThenOtherFollowedAccountsOfWatchedTokens) {
  // The list for "gone" is left over from a mint that is no longer watched, so its holder must not
  // appear.
  const HolderLists lists{{"m1", {1, {{"h1", "o1"}, {"h2", "o2"}}}}, {"gone", {1, {{"h9", "o9"}}}}};
  const std::vector<std::string> mints{"m1", "m2"};
  auto accounts = holder_accounts(mints, lists);
  // Built from the holders gathered so far, so that a followed account already among them is not
  // read twice.
  std::unordered_set<std::string> holder_set;
  for (const auto& account : accounts) {
    holder_set.insert(account.acct);
  }
  // Only "f1" is added: "h2" is a holder already, and the mint of "f2" is not watched.
  const std::vector<Followed> followed{{"h2", "o2", "m1", 5}, {"f1", "r1", "m2", 5}, {"f2", "r2", "gone", 5}};
  followed_outside_holders(accounts, followed, holder_set, mints);
  EXPECT_EQ(accounts, (std::vector<WatchedAccount>{{"h1", "o1", "m1"}, {"h2", "o2", "m1"}, {"f1", "r1", "m2"}}));
  EXPECT_EQ(account_list(accounts), (std::vector<std::string>{"h1", "h2", "f1"}));
}

TEST(SolanaAccountsTest, MergingFollowsRenewsDropsEndedAndKeepsTheLatestThreeHundred) {
  std::vector<Followed> followed{{"a", "o", "m", 50}, {"b", "o", "m", 200}};
  // With the time at 100, "a" takes the new end of 300 but keeps its own owner and mint. "c" ends
  // at exactly 100 and counts as over, and "d" is appended. Below the size limit the list keeps
  // its order and is not sorted by end time.
  merge_followed(followed, {{"a", "x", "y", 300}, {"c", "o", "m", 100}, {"d", "o", "m", 400}}, 100);
  EXPECT_EQ(followed, (std::vector<Followed>{{"a", "o", "m", 300}, {"b", "o", "m", 200}, {"d", "o", "m", 400}}));
  std::vector<Followed> many;
  // Ends run from 1000 to 1300, one entry over the limit. The entry ending at 1000 is dropped, and
  // the rest come out latest first.
  for (std::int64_t index = 0; index < 301; ++index) {
    many.push_back({fmt::format("acct{}", index), "o", "m", 1000 + index});
  }
  merge_followed(many, {}, 0);
  ASSERT_EQ(many.size(), 300u);
  EXPECT_EQ(many.front().until, 1300);
  EXPECT_EQ(many.back().until, 1001);
}

// A first reading only records; a closed account keeps its last balance, so its return counts as one change.
TEST(SolanaAccountsTest, BalanceChangesAreTheDifferencesSinceTheLastReading) {
  const std::vector<WatchedAccount> watched{{"a", "o", "m"}, {"b", "o", "m"}, {"c", "o", "m"}};
  // Holds the last readings and is updated by each call, so the second call below works on what
  // the first one left.
  std::unordered_map<std::string, double> balances{{"b", 5}, {"c", 7}};
  const std::vector<boost::json::value> values{token_account(R"("uiAmount":1)"), token_account(R"("uiAmount":5)"),
                                               nullptr};
  // "a" has no earlier reading and is only recorded, "b" is still 5, and the missing "c" keeps its
  // 7.
  EXPECT_TRUE(balance_changes(watched, values, balances).empty());
  EXPECT_EQ(balances, (std::unordered_map<std::string, double>{{"a", 1}, {"b", 5}, {"c", 7}}));
  const std::vector<boost::json::value> later{token_account(R"("uiAmount":4)"), token_account(R"("uiAmount":5)"),
                                              token_account(R"("uiAmount":2)")};
  // "a" gives 4 - 1 = 3. "c" is measured against the kept 7, so 2 - 7 = -5.
  const auto changes = balance_changes(watched, later, balances);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].account.acct, "a");
  EXPECT_EQ(changes[0].delta, 3);
  EXPECT_EQ(changes[1].account.acct, "c");
  EXPECT_EQ(changes[1].delta, -5);
}

TEST(SolanaListsTest, StoredListsReadBothRecordFormsAndRefuseAnyBadPart) {
  const HolderLists want{{"M", {1700000000000, {{"a", "o"}, {"b", "p"}}}}, {"N", {5, {}}}};
  // A record may be an object or an array of its fields in order, even within one list, and an
  // unknown member such as "x" is ignored.
  EXPECT_EQ(read_holder_lists(R"({"M":[1700000000000,[{"acct":"a","owner":"o","x":1},["b","p"]]],"N":[5,[]]})"), want);
  EXPECT_EQ(read_holder_lists(write_holder_lists(want)), want);
  // The writer uses the object form only, so the array form matters just for reading.
  EXPECT_EQ(write_holder_lists(want), R"({"M":[1700000000000,[{"acct":"a","owner":"o"},{"acct":"b","owner":"p"}]],"N":[5,[]]})");
  // Each row spoils a different part: an extra element, a time with a fraction, a missing field, a
  // record that is too short, an outer array, and text that breaks off.
  const struct {
    std::string_view text;
    std::string_view error;
  } bad_holders[] = {
      {R"({"M":[1,[],3]})", ""},
      {R"({"M":[1.5,[]]})", ""},
      {R"({"M":[1,[{"acct":"a"}]]})", "missing field `owner`"},
      {R"({"M":[1,[["a"]]]})", "struct Holder with 2 elements"},
      {R"([1,[]])", ""},
      {"{", ""},
  };
  for (const auto& c : bad_holders) {
    SCOPED_TRACE(c.text);
    const auto read = read_holder_lists(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
  }
  const std::vector<Followed> follow{{"a", "o", "m", 9}, {"b", "p", "n", 10}};
  EXPECT_EQ(write_followed_json(follow), R"([{"acct":"a","owner":"o","mint":"m","until":9},{"acct":"b","owner":"p","mint":"n","until":10}])");
  // In an object the members may come in any order; in an array the order is acct, owner, mint,
  // until.
  EXPECT_EQ(read_followed(R"([{"until":9,"mint":"m","owner":"o","acct":"a"},["b","p","n",10]])"), follow);
  EXPECT_EQ(write_followed_json({}), "[]");
  EXPECT_NE(read_followed(R"([["b","p","n"]])").error().find("struct Followed with 4 elements"), std::string::npos);
  // 1e3 equals 1000 but is refused, since the end time must be written as an integer.
  EXPECT_FALSE(read_followed(R"([["b","p","n",1e3]])").has_value());
  EXPECT_FALSE(read_followed(R"({})").has_value());
}

}  // namespace
}  // namespace kestrune::onchain
