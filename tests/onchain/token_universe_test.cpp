/*
 * Runs the token universe task, which loads the coin list, the market pages and the tokens'
 * decimals and publishes a token map, on virtual time. A fake CoinGecko answers from the fixture's
 * fields and counts the requests, while the chains' fake nodes answer the decimals calls. The
 * first cycle does everything; later ones reuse the map and fetch market pages only, so the tests
 * tell the two apart by the counters. Other tests run the loading steps singly through run_paced,
 * and the last ones check pure helpers for the cache, the schedule and the status text.
 */
#include "onchain/token_universe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "onchain/coingecko.hpp"
#include "onchain/onchain_rig.hpp"
#include "onchain/token_decimals.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;
using fakes::FakeReply;

// Lower case, although the coin list below spells the same contract in mixed case: the published
// map and the decimals cache use the lower-case form as key.
constexpr auto pepe_token = "0x6982508145454ce325ddbe47a25d4ec3d2311933";
constexpr auto arb_contract = "0x912ce59144191c1204e64559fe8253a0e49e6548";
constexpr auto coin_list_body = R"([
  {"id":"pepe","symbol":"pepe","platforms":{"ethereum":"0x6982508145454CE325ddbe47a25d4ec3d2311933"}},
  {"id":"arbitrum","symbol":"arb","platforms":{"arbitrum-one":"0x912CE59144191C1204E64559FE8253a0e49E6548"}},
  {"id":"wif","symbol":"wif","platforms":{"ethereum":"0x7777777777777777777777777777777777777777"}},
  {"id":"bitcoin","symbol":"btc","platforms":{}}
])";
constexpr auto markets_body = R"([
  {"id":"pepe","symbol":"pepe","market_cap":9e8,"total_volume":2e8,"current_price":0.000012},
  {"id":"arbitrum","symbol":"arb","market_cap":5e9,"total_volume":3e8,"current_price":1.0},
  {"id":"wif","symbol":"wif","market_cap":2e9,"total_volume":4e8,"current_price":2.0}
])";

// A contract call returns a 32-byte word as 64 hex digits, so 18 becomes 0x, 62 zeros and 12.
boost::json::value word(unsigned value) { return boost::json::string(fmt::format("0x{:064x}", value)); }

// The main task against a CoinGecko fake and the chains' fake nodes, on virtual time.
class TokenUniverse : public ::testing::Test, public testing::OnchainRig {
protected:
  TokenUniverse()
      : OnchainRig({"api.coingecko.com", "ethereum-rpc.publicnode.com", "eth.llamarpc.com", "eth.drpc.org",
                    "arbitrum-one-rpc.publicnode.com", "arb1.arbitrum.io", "arbitrum.drpc.org"}) {
    node_.fake().on("/api/v3/coins/list", [this](const net::ServerRequest&) {
      std::lock_guard lock(mutex_);
      ++coin_lists_;
      return coin_list_reply_;
    });
    node_.fake().on("/api/v3/coins/markets", [this](const net::ServerRequest& request) {
      std::lock_guard lock(mutex_);
      ++market_pages_;
      // Queued replies go first, one per request and whatever page is asked for. Once they are
      // used up, page 1 has the three coins and later pages are empty.
      if (!page_replies_.empty()) {
        auto reply = page_replies_.front();
        page_replies_.erase(page_replies_.begin());
        return reply;
      }
      // Matches the end of the target, so page 1 is not confused with a page such as 10 or 11.
      return request.target.ends_with("&page=1") ? FakeReply{.body = markets_body} : FakeReply{.body = "[]"};
    });
    // These prices agree with markets_body, 0.012 being 1000 times 0.000012, so the price check
    // lets all three coins through.
    market_->with_board([](feeds::MarketBoard& board) {
      board.ticks["1000PEPEUSDT"].price = 0.012;
      board.ticks["ARBUSDT"].price = 1.0;
      board.ticks["WIFUSDT"].price = 2.0;
    });
    market_->seeded = true;
  }

  std::size_t coin_lists() {
    std::lock_guard lock(mutex_);
    return coin_lists_;
  }
  std::size_t market_pages() {
    std::lock_guard lock(mutex_);
    return market_pages_;
  }
  // Empty until the task has set its first status. The ok flag becomes a prefix, so one comparison
  // covers both flag and note.
  std::string map_status() {
    const auto all = state_->status();
    const auto found = all.find("map");
    return found == all.end() ? "" : (found->second.ok ? "ok " : "not ok ") + found->second.note;
  }
  // Moves virtual time a tenth of a second at a time, each step once every answer on its way has landed, until done
  // holds.
  bool advance_until(const std::function<bool()>& done, std::chrono::seconds most) {
    return rig_.run_until_answered(done, most, 100ms);
  }
  // Runs one operation that sleeps on the clock, moving time as advance_until does.
  template <class T>
  T run_paced(boost::asio::awaitable<T> body) {
    // Shared between the test and the spawned coroutine. If the time runs out first, the test
    // fails and gets an empty T, while the coroutine still has a valid place to write its result.
    auto result = std::make_shared<std::optional<T>>();
    hub_->spawn(keep_result(std::move(body), result));
    EXPECT_TRUE(advance_until([&] { return result->has_value(); }, 3600s));
    return result->has_value() ? std::move(**result) : T{};
  }
  // Both arguments are taken by value, so the coroutine frame owns them after run_paced has moved
  // on.
  template <class T>
  static boost::asio::awaitable<void> keep_result(boost::asio::awaitable<T> body, std::shared_ptr<std::optional<T>> out) {
    *out = co_await std::move(body);
  }
  std::size_t batches() {
    std::size_t count = 0;
    for (const auto& method : node_.methods()) {
      count += method.ends_with(" batch") ? 1 : 0;
    }
    return count;
  }
  // The single coin "old" is not in coin_list_body, so a result shows whether it came from the
  // store or from a request.
  void store_coin_list(std::int64_t age_ms) {
    hub_->market_store().kv_set(std::string(coin_list_key),
                                fmt::format(R"({{"ts":{},"list":[{{"id":"old"}}]}})", rig_.now_ms() - age_ms));
  }

  // The request handlers use the four fields below under this lock, and the two counter accessors
  // take it as well.
  std::mutex mutex_;
  FakeReply coin_list_reply_{.body = coin_list_body};
  std::vector<FakeReply> page_replies_;
  std::size_t coin_lists_ = 0;
  std::size_t market_pages_ = 0;
};

TEST_F(TokenUniverse, AnEmptyStoreMapsEverythingThenCyclesOnlyRefresh) {
  node_.set_call_result(pepe_token, word(18));
  node_.set_call_result(arb_contract, word(0));
  node_.set_call_result("0x7777777777777777777777777777777777777777", word(37));
  hub_->spawn(run_token_universe(link(), *hub_, state_, market_));
  // The clock has not been moved yet, so this status has to come before the task's first sleep.
  ASSERT_TRUE(rig_.wait_for([&] { return map_status() == "not ok loading the CoinGecko coin list"; }));
  // 850 s is less than the some 17 minutes to the next cycle, so the counts below belong to the
  // first one alone.
  ASSERT_TRUE(advance_until([&] { return map_status().starts_with("ok "); }, 850s)) << map_status();
  EXPECT_EQ(map_status(), "ok watching tokens: 1 on Ethereum, 0 on Arbitrum") << "decimals 0 or 37 leave a token out";
  EXPECT_EQ(coin_lists(), 1u);
  // All six pages are requested even though those after the first are empty: an empty page does
  // not end the round.
  EXPECT_EQ(market_pages(), 6u);
  const auto tokens = state_->tokens();
  EXPECT_EQ(tokens.at("eth").at(pepe_token), (OnchainToken{.symbol = "1000PEPEUSDT", .mult = 1000, .mcap = 9e8,
                                                              .vol24 = 2e8, .price = 0.000012, .decimals = 18}));
  // Arbitrum keeps an empty entry after its only token was left out, which is why the status can
  // say "0 on Arbitrum".
  EXPECT_TRUE(tokens.at("arb").empty());
  // Only the usable answer is cached; the contract that answered 37 is missing here, and the
  // Arbitrum cache is written as an empty object.
  EXPECT_EQ(hub_->market_store().kv_get("onchain_dec_eth"), R"({"0x6982508145454ce325ddbe47a25d4ec3d2311933":18})");
  EXPECT_EQ(hub_->market_store().kv_get("onchain_dec_arb"), "{}");
  const auto batches_after_mapping = batches();
  // One batch of decimals calls for each of the two chains.
  EXPECT_EQ(batches_after_mapping, 2u);

  // The next cycle, some 17 minutes on, refreshes market data only.
  ASSERT_TRUE(advance_until([&] { return market_pages() == 12 && map_status().starts_with("ok "); }, 3600s));
  EXPECT_EQ(coin_lists(), 1u) << "the stored list is a day fresh";
  EXPECT_EQ(batches(), batches_after_mapping);
}

// A map that cannot load its coin list says why, and keeps saying it while its retry loads.
TEST_F(TokenUniverse, AFailedRoundStaysSaidUntilTheRetryEnds) {
  node_.set_call_result(pepe_token, word(18));
  {
    std::lock_guard lock(mutex_);
    coin_list_reply_ = FakeReply{.status = 503, .body = "busy"};
  }
  hub_->spawn(run_token_universe(link(), *hub_, state_, market_));
  const std::string failed = "not ok CoinGecko coin list unavailable (HTTP 503 Service Unavailable), retrying";
  ASSERT_TRUE(advance_until([&] { return map_status() == failed; }, 850s)) << map_status();
  // One failed round takes four requests before the status reports it.
  EXPECT_EQ(coin_lists(), 4u);
  {
    // The task is still running and may request the list at any moment, so the reply is swapped
    // under the lock.
    std::lock_guard lock(mutex_);
    coin_list_reply_ = FakeReply{.body = coin_list_body};
  }
  // The fifth request is the first of the retry. Waiting for exactly that one catches the task
  // while it is loading again, when the old failure must still be shown.
  ASSERT_TRUE(advance_until([&] { return coin_lists() == 5; }, 850s));
  EXPECT_EQ(map_status(), failed) << "the retry's loading is no news";
  ASSERT_TRUE(advance_until([&] { return map_status().starts_with("ok "); }, 850s)) << map_status();
}

TEST_F(TokenUniverse, TheStoredCoinListIsUsedForADay) {
  store_coin_list(23 * 3600000);
  auto list = run_paced(load_coin_list(link(), hub_->market_store(), rig_.wall()));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(types::write_json(*list), R"([{"id":"old"}])");
  EXPECT_EQ(coin_lists(), 0u);
  // An hour past the day, so the stored list is passed over and one request is made. Of the four
  // coins sent, three have a contract on a watched chain.
  store_coin_list(25 * 3600000);
  list = run_paced(load_coin_list(link(), hub_->market_store(), rig_.wall()));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->as_array().size(), 3u) << "bitcoin has no watched contract";
  EXPECT_EQ(coin_lists(), 1u);
}

TEST_F(TokenUniverse, ACoinListThatCannotBeFetchedIsNone) {
  store_coin_list(25 * 3600000);
  coin_list_reply_ = FakeReply{.status = 503, .body = "busy"};
  const auto list = run_paced(load_coin_list(link(), hub_->market_store(), rig_.wall()));
  ASSERT_FALSE(list.has_value()) << "an older stored list is not used";
  EXPECT_EQ(list.error(), "HTTP 503 Service Unavailable");
  EXPECT_EQ(coin_lists(), 4u);
}

TEST_F(TokenUniverse, MarketPagesStopAtTheFirstFailureAfterOneRetry) {
  // Page 1 brings three rows, page 2 gets 429 and then 429 again on its retry. The round stops
  // there after three requests and keeps the rows it has.
  page_replies_ = {FakeReply{.body = markets_body}, FakeReply{.status = 429}, FakeReply{.status = 429}};
  const auto rows = run_paced(fetch_market_rows(link()));
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(market_pages(), 3u);
  // Page 1 is no JSON and is passed over, page 2 succeeds on its retry after a 429, and page 3
  // ends the round with its 500 at once. That makes four requests, 7 with the three from before; a
  // retry of the 500 would have raised the count further.
  page_replies_ = {FakeReply{.body = "<html>"}, FakeReply{.status = 429}, FakeReply{.body = markets_body},
                   FakeReply{.status = 500}};
  EXPECT_EQ(run_paced(fetch_market_rows(link())).size(), 3u) << "a page that is no JSON adds nothing and goes on";
  EXPECT_EQ(market_pages(), 7u);
}

TEST(DecimalsCache, OnlyAnObjectOfCounts) {
  // A count of 0 is read back as it stands, although the mapping leaves out a token with 0
  // decimals. Negative numbers and numbers written as text are not accepted.
  EXPECT_EQ(read_decimals_cache(R"({"0xa":18,"0xb":0})"), (std::map<std::string, std::int32_t>{{"0xa", 18}, {"0xb", 0}}));
  EXPECT_TRUE(read_decimals_cache(R"({"0xa":-1})").empty());
  EXPECT_TRUE(read_decimals_cache(R"({"0xa":"18"})").empty());
  EXPECT_TRUE(read_decimals_cache("[]").empty());
  EXPECT_TRUE(read_decimals_cache("").empty());
}

TEST(FullMapping, AfterSixHoursAndAMillisecondOrWithoutATable) {
  constexpr std::int64_t last = 1700000000000;
  // The age must exceed full_mapping_ms; exactly that age is not yet due. Without a published map
  // the age does not matter, and a last_full of 0 makes any present-day time overdue.
  const struct {
    std::string_view name;
    std::int64_t now, last_full;
    bool mapped, want;
  } cases[] = {
      {"six_hours", last + full_mapping_ms, last, true, false},
      {"six_hours_and_a_millisecond", last + full_mapping_ms + 1, last, true, true},
      {"nothing_published", last + 1, last, false, true},
      {"reset_after_no_tokens", last, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_full_mapping(c.now, c.last_full, c.mapped), c.want);
  }
}

TEST(CountTokens, InTableOrderWithSolanaLast) {
  // The literal lists the chains in another order than the text expected below, so the text has to
  // follow its own order. A chain that is present but empty is still named, with 0, and the total
  // is 2 + 0 + 1 = 3.
  TokenTable table{{"sol", {{"m", {}}}}, {"arb", {}}, {"eth", {{"a", {}}, {"b", {}}}}};
  const auto count = count_tokens(table);
  EXPECT_EQ(count.text, "2 on Ethereum, 0 on Arbitrum, 1 on Solana");
  EXPECT_EQ(count.total, 3u);
}

}  // namespace
}  // namespace kestrune::onchain
