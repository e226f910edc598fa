/*
 * Tests the finder from choosing futures coins and pairing them with CoinGecko rows up to whole
 * runs that search pages and save the result. The first tests call the single steps directly with
 * small tables. FinderRunTest runs everything against a fake web, with a pause function that
 * records each wait and returns at once, and which also lets a test step in while a coin is being
 * searched. A test calls list() before run(), and sets seeded first when the prices should count
 * as ready.
 */
#include "unlock_docs/finder_run.hpp"

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/docs_web_fake.hpp"
#include "net/ascii.hpp"
#include "feeds/market_feed.hpp"
#include "support/run_co.hpp"
#include "unlock_docs/coin_search.hpp"
#include "unlock_docs/docs_commands.hpp"
#include "unlock_docs/docs_hub.hpp"
#include "unlocks/unlocks.hpp"

namespace asio = boost::asio;

namespace kestrune::unlock_docs {
namespace {

using fakes::FakeReply;
using std::chrono::milliseconds;
using kestrune::testing::run_co;

TEST(FuturesCoins, OneCoinPerTickerWithItsShortestSymbol) {
  const std::map<std::string, double, std::less<>> prices{
      {"1000PEPEUSDT", 0.012}, {"PEPEUSDT", 0.0000121}, {"1000BONKUSDT", 0.02}, {"ETHUSDC", 3000},
      {"SPYUSDT", 500},        {"BTCUSDT", 90000},     {"AAVEUSDT", 100}};
  const auto coins = futures_coins(prices, {"SPYUSDT"}, {"BTC"});
  EXPECT_EQ(coins, (std::vector<FuturesCoin>{
                       {"AAVE", "AAVEUSDT", 100}, {"BONK", "1000BONKUSDT", 0.00002}, {"PEPE", "PEPEUSDT", 0.0000121}}));
  // With no shorter symbol to prefer, the prefixed one is kept, but its price is still per single
  // coin: 0.012 / 1000 = 0.000012.
  const auto alone = futures_coins({{"1000PEPEUSDT", 0.012}}, {}, {});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].symbol, "1000PEPEUSDT");
  EXPECT_DOUBLE_EQ(alone[0].price, 0.000012);
}

TEST(ReadGeckoMarket, Members) {
  // The symbol is put in capitals, and since total_supply is null, the last field takes
  // max_supply, 30.
  const auto row = read_gecko_market(boost::json::parse(
      R"({"id":"foo","symbol":"foo","name":"Foo","current_price":2,"market_cap":5e9,"circulating_supply":10,)"
      R"("total_supply":null,"max_supply":30})"));
  EXPECT_EQ(row, (GeckoMarket{"foo", "FOO", "Foo", 2, 5e9, 10, 30}));
  // Input that is no object, or members of the wrong type, leave the defaults in place instead of
  // failing.
  EXPECT_EQ(read_gecko_market(boost::json::parse("[1]")), GeckoMarket{});
  EXPECT_EQ(read_gecko_market(boost::json::parse(R"({"id":5,"current_price":"2"})")), GeckoMarket{});
  // Past the float range a number parses as an infinity, which the stored state could not hold: none.
  EXPECT_EQ(read_gecko_market(boost::json::parse(R"({"current_price":1e400,"circulating_supply":1e400,"max_supply":-1e400})")),
            GeckoMarket{});
}

// A row must first fit the price, taken as the futures price over the row's price; among those
// that fit, the largest market cap wins. So small, with the exact price but a cap of 100, loses to
// big, which is off by a factor of 1.02 but has a cap of 900.
TEST(MatchGecko, PriceBandAndMarketCap) {
  const FuturesCoin coin{"FOO", "FOOUSDT", 1.0};
  const GeckoMarket big{"big", "FOO", "Big", 1.0 / 1.02, 900, 0, 0};
  const GeckoMarket small{"small", "FOO", "Small", 1.0, 100, 0, 0};
  const GeckoMarket far{"far", "FOO", "Far", 1.0 / 1.68, 5000, 0, 0};
  const GeckoMarket edge{"edge", "FOO", "Edge", 1.0 / 0.6, 800, 0, 0};
  const GeckoMarket tie{"tie", "FOO", "Tie", 1.0, 900, 0, 0};
  EXPECT_EQ(match_gecko(coin, {&small, &big})->id, "big");
  EXPECT_EQ(match_gecko(coin, {&far}), std::nullopt);         // 1.68 times the price
  EXPECT_EQ(match_gecko(coin, {&edge, &small})->id, "edge");  // 0.6 fits
  EXPECT_EQ(match_gecko(coin, {&big, &tie})->id, "tie");      // the later of equal caps
  // A futures price of zero can confirm no row, so nothing matches.
  EXPECT_EQ(match_gecko({"FOO", "FOOUSDT", 0}, {&small}), std::nullopt);
}

// Each record or coin stands for one outcome of the matching. MOVED was stored under another
// CoinGecko id, so the links collected for that id are thrown away. NODOCS keeps its id and with
// it its stage.
TEST(MatchCoins, Stages) {
  DocsState state;
  state.coins["OLD"].coin = "OLD";
  state.coins["NODOCS"] = DocCoin{.coin = "NODOCS", .gecko = "nodocs", .stage = "no_docs"};
  state.coins["MOVED"] = DocCoin{.coin = "MOVED", .gecko = "before", .links = {"https://x.example/"}, .links_at = 5};
  state.coins["PAGED"] = DocCoin{.coin = "PAGED", .user_urls = {"https://paged.example/"}};
  const std::vector<FuturesCoin> coins{
      {"FULL", "FULLUSDT", 1}, {"MISSING", "MISSINGUSDT", 1}, {"MOVED", "MOVEDUSDT", 1},
      {"NODOCS", "NODOCSUSDT", 1}, {"PAGED", "PAGEDUSDT", 1}};
  // MISSING has no row here. FULL and PAGED both have 990 of 1000 circulating, which is 99%, so
  // only the user's page explains why their stages differ.
  const std::vector<GeckoMarket> markets{{"full", "FULL", "Full", 1, 1, 990, 1000},
                                         {"moved", "MOVED", "Moved", 1, 1, 0, 0},
                                         {"nodocs", "NODOCS", "No docs", 1, 1, 0, 0},
                                         {"paged", "PAGED", "Paged", 1, 1, 990, 1000}};
  // match_coins changes the state in place, so the second call, without pruning, needs a copy made
  // before the first.
  auto kept = state;
  match_coins(state, coins, markets, /*prune=*/true);
  EXPECT_FALSE(state.coins.contains("OLD"));
  EXPECT_EQ(state.coins["FULL"].stage, "full");
  EXPECT_EQ(state.coins["FULL"].note, "99% of the supply already circulates");
  EXPECT_EQ(state.coins["MISSING"].stage, "no_gecko");
  EXPECT_EQ(state.coins["MISSING"].note, "not found on CoinGecko (or a different coin with the same ticker)");
  EXPECT_TRUE(state.coins["MOVED"].links.empty());
  EXPECT_EQ(state.coins["MOVED"].links_at, 0);
  EXPECT_EQ(state.coins["MOVED"].stage, "queued");
  EXPECT_EQ(state.coins["NODOCS"].stage, "no_docs");
  EXPECT_EQ(state.coins["PAGED"].stage, "queued");  // a user page is searched however much circulates
  match_coins(kept, coins, markets, /*prune=*/false);
  EXPECT_TRUE(kept.coins.contains("OLD"));
}

// The same instant at which DocsHub starts its clock; a finished run is expected to store it as
// last_find.
constexpr std::int64_t start_ms = 1'740'787'200'000;

class FinderRunTest : public ::testing::Test {
protected:
  FinderRunTest() {
    // Set before the client is created, so that the client works with the fake web from the start.
    net::set_net_overrides(web_.overrides());
    auto http = net::HttpClient::create({.user_agent = std::string(docs_user_agent)});
    client_ = std::make_shared<DocsClient>(std::move(*http), DocsClientSettings{},
                                           [this](milliseconds pause) -> asio::awaitable<void> {
                                             // Every pause is recorded and none is waited for, so
                                             // tests can count the waits of a run that would
                                             // otherwise take minutes.
                                             waits_.push_back(pause);
                                             if (pause == details_pause && on_details_) {
                                               on_details_();
                                             }
                                             // The count goes up only in a details pause, because
                                             // the comparison before it is evaluated first. It is
                                             // already 1 at the first test, so a stop_at_details_
                                             // of 0 never stops a run.
                                             if (pause == details_pause && ++details_ == stop_at_details_) {
                                               docs_->stop.store(true);
                                             }
                                             co_return;
                                           },
                                           "https://api.coingecko.com/api/v3");
  }
  // The client is released while the overrides still hold, and only then are they cleared for the
  // next test.
  ~FinderRunTest() override {
    client_.reset();
    net::set_net_overrides({});
  }

  // Sets up the board and the web together. Ticker AAA gives the symbol AAAUSDT, the CoinGecko id
  // aaa and the homepage aaa.example. Both sides have the price 1, so the rows match, and 10 of
  // 100 circulating keeps the coin away from the "full" stage.
  void list(std::vector<std::string> tickers, bool with_docs) {
    std::string rows;
    for (const auto& ticker : tickers) {
      const auto lower = net::lower_ascii(ticker);
      market_->with_board([&](feeds::MarketBoard& board) { feeds::apply_ticker(board, ticker + "USDT", 1, 0, 0, 1); });
      rows += (rows.empty() ? "" : ",") + fakes::gecko_market_row(lower, lower, ticker, 1, 1e6, 10, 100);
      // The braces are doubled because fmt reads a single one as the start of a field; only the
      // host is filled in.
      web_.on("api.coingecko.com", "/api/v3/coins/" + lower,
              {FakeReply{.body = fmt::format(R"({{"links":{{"homepage":["https://{}.example/"]}}}})", lower)}});
      // Without docs no page is registered for the homepage, and the search of such a coin ends in
      // no_docs.
      if (with_docs) {
        web_.page(lower + ".example", "/",
                  "<title>T</title><p>Vesting: 20% at TGE, cliff 12 months. Unlock monthly, linear vesting. "
                  "Allocation.</p>");
      }
    }
    // These few rows make a short page, so a run asks for no second one unless a test registers
    // other replies.
    web_.on("api.coingecko.com", "/api/v3/coins/markets", {FakeReply{.body = "[" + rows + "]"}});
  }

  FinderDeps deps() {
    return {.hub = &hub_, .docs = docs_, .unlocks = unlocks_, .market = market_, .client = client_,
            .folder = hub_.folder() / "unlock-docs"};
  }
  std::expected<std::string, std::string> run() { return run_co(io_, run_finder(deps())); }

  // One host for each ticker used with list(), AAA to EEE; a further ticker would need its host
  // added here.
  fakes::DocsWebFake web_{{"aaa.example", "bbb.example", "ccc.example", "ddd.example", "eee.example"}};
  testing::DocsHub hub_;
  std::shared_ptr<UnlockDocs> docs_ = std::make_shared<UnlockDocs>(DocsState{}, std::filesystem::path());
  std::shared_ptr<unlocks::Unlocks> unlocks_ = std::make_shared<unlocks::Unlocks>();
  std::shared_ptr<feeds::MarketFeed> market_ = std::make_shared<feeds::MarketFeed>(feeds::LiveRules{});
  std::vector<milliseconds> waits_;
  int details_ = 0;
  int stop_at_details_ = 0;
  std::function<void()> on_details_;  // in each coin's pause after its details, while its search runs
  asio::io_context io_;
  // The pause function held by the client captures the fixture, so the client must not outlive it.
  std::shared_ptr<DocsClient> client_;
};

// The prices count as ready but the board is empty, so the run ends with an error.
TEST_F(FinderRunTest, NoPricesFails) {
  market_->seeded.store(true);
  EXPECT_EQ(run().error(), "no Binance futures prices yet, try again in a minute");
}

TEST_F(FinderRunTest, NoCoinGeckoFails) {
  market_->seeded.store(true);
  market_->with_board([](feeds::MarketBoard& board) { feeds::apply_ticker(board, "AAAUSDT", 1, 0, 0, 1); });
  web_.on("api.coingecko.com", "/api/v3/coins/markets", {FakeReply{.status = 500}});
  EXPECT_EQ(run().error(), "CoinGecko did not answer, try again in a few minutes");
  // One request only: the 500 is not tried again within the run.
  EXPECT_EQ(web_.count("api.coingecko.com", "/api/v3/coins/markets"), 1u);
  // The task leaves the error as the run's last note, marked a failure, so the page shows it alone.
  run_co(io_, finder_task(deps()));
  EXPECT_EQ(docs_->progress(), (Progress{.note = "CoinGecko did not answer, try again in a few minutes", .failed = true}));
}

TEST_F(FinderRunTest, AWholeRun) {
  market_->seeded.store(true);
  list({"AAA", "BBB"}, /*with_docs=*/true);
  const auto outcome = run();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // The state began empty, so both coins count as new.
  EXPECT_EQ(*outcome, "docs with a schedule found for 2 of 2 coins; 2 new or changed, saved for /read-unlocks");
  // A short market page ends the list without the 13 s pause.
  EXPECT_TRUE(std::ranges::find(waits_, market_page_pause) == waits_.end());
  // Copied out in one call, so the checks below all read the same state.
  const auto state = docs_->with_docs([](const DocsState& s) { return s; });
  EXPECT_EQ(state.last_find, start_ms);
  EXPECT_EQ(state.coins.at("AAA").stage, "docs");
  EXPECT_TRUE(std::filesystem::exists(hub_.folder() / "unlock-docs" / "inbox" / "AAA.md"));
  EXPECT_TRUE(hub_.market_store().kv_get(std::string(docs_key)).has_value());
}

// A stop is seen before the next coin: the coin being searched ends, the state is saved, last_find stays.
TEST_F(FinderRunTest, StopDuringTheThirdCoin) {
  market_->seeded.store(true);
  list({"AAA", "BBB", "CCC", "DDD", "EEE"}, /*with_docs=*/false);
  web_.page("aaa.example", "/", "<title>T</title><p>Vesting: 20%, cliff 12 months. Unlock monthly. Allocation.</p>");
  web_.page("ccc.example", "/", "<title>T</title><p>Vesting: 20%, cliff 12 months. Unlock monthly. Allocation.</p>");
  // Coins are searched in ticker order, so the third details pause belongs to CCC. CCC is still
  // searched to its end: AAA and CCC have docs and BBB has none, which makes 2 of 3, while DDD is
  // never reached.
  stop_at_details_ = 3;
  const auto outcome = run();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, "stopped: 2 of 3 coins have docs with a schedule, 2 saved for /read-unlocks");
  const auto state = docs_->with_docs([](const DocsState& s) { return s; });
  EXPECT_EQ(state.last_find, 0);
  EXPECT_EQ(state.coins.at("BBB").stage, "no_docs");
  EXPECT_EQ(state.coins.at("DDD").stage, "queued");
}

// Prices that never become ready: the run goes on after 120 checks and removes no record.
TEST_F(FinderRunTest, PricesNeverReady) {
  // seeded is left unset, so the run goes through its price checks, each with a recorded pause.
  list({"AAA"}, /*with_docs=*/false);
  // ZZZ has no futures price, so a run that prunes would remove it, as happens to OLD in the
  // matching test.
  docs_->with_docs([](DocsState& state) { state.coins["ZZZ"].coin = "ZZZ"; });
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(std::ranges::count(waits_, price_check_pause), price_checks);
  EXPECT_TRUE(docs_->with_docs([](const DocsState& state) { return state.coins.contains("ZZZ"); }));
}

// A full page of 250 rows is followed by the next one after the 13 s pause; the short second page ends the
// list, and its coin is matched too.
TEST_F(FinderRunTest, AFullMarketPageIsFollowedAfterThePause) {
  market_->seeded.store(true);
  list({"AAA", "BBB"}, /*with_docs=*/true);
  std::string full;
  // Starts at 1 to leave one place for AAA: 249 fillers and its row make 250. The filler symbols
  // f1, f2 and so on belong to no futures coin, so they only fill the page.
  for (std::size_t index = 1; index < market_page_rows; ++index) {
    full += fakes::gecko_market_row(fmt::format("filler-{}", index), fmt::format("f{}", index), "Filler", 1, 1e6, 10, 100) + ",";
  }
  full += fakes::gecko_market_row("aaa", "aaa", "AAA", 1, 1e6, 10, 100);
  const auto last = fakes::gecko_market_row("bbb", "bbb", "BBB", 1, 1e6, 10, 100);
  // Takes the place of the reply list() registered; the two bodies are served in turn, one for
  // each request.
  web_.on("api.coingecko.com", "/api/v3/coins/markets", {FakeReply{.body = "[" + full + "]"}, FakeReply{.body = "[" + last + "]"}});
  const auto outcome = run();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, "docs with a schedule found for 2 of 2 coins; 2 new or changed, saved for /read-unlocks");
  // The one pause lies between the two pages; after the second there is none.
  EXPECT_EQ(std::ranges::count(waits_, market_page_pause), 1);
  std::vector<std::string> pages;
  for (const auto& target : web_.targets()) {
    if (target.find("/coins/markets?") != std::string::npos) {
      // Searching with the ampersand avoids a hit inside a name such as per_page, and the + 1 then
      // drops it. The rest of the target is kept, so the comparison also expects page to be the
      // last parameter.
      pages.push_back(target.substr(target.find("&page=") + 1));
    }
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"page=1", "page=2"}));
}

// A review made while the coin is being searched stays: the search writes back only its own fields.
TEST_F(FinderRunTest, AReviewDuringTheSearchIsKept) {
  market_->seeded.store(true);
  list({"AAA"}, /*with_docs=*/true);
  // Runs in the pause between the coin's details and the end of its search, so the stage and the
  // pages are written after the review.
  on_details_ = [this] {
    const auto applied = apply_review(*docs_, hub_, *unlocks_, Review{.coin = "AAA", .status = "no", .tge = "2025-01-15"});
    EXPECT_TRUE(applied.has_value()) << applied.error();
  };
  ASSERT_TRUE(run().has_value());
  const auto coin = docs_->with_docs([](const DocsState& state) { return state.coins.at("AAA"); });
  EXPECT_EQ(coin.status, "no");
  EXPECT_EQ(coin.tge, "2025-01-15");
  // The stage and the page show that the search did write its result, so the kept status and date
  // are not due to a skipped coin.
  EXPECT_EQ(coin.stage, "docs");
  ASSERT_EQ(coin.pages.size(), 1u);
  EXPECT_EQ(coin.pages.front().url, "https://aaa.example/");
}

TEST_F(FinderRunTest, CoinsWithDownloadedUnlocksAreLeftOut) {
  market_->seeded.store(true);
  list({"AAA", "BBB"}, /*with_docs=*/false);
  // One downloaded event is enough to leave AAA out: it gets no record, and its details are never
  // requested.
  unlocks_->set_cached({unlocks::Event{.coin = "AAA"}});
  ASSERT_TRUE(run().has_value());
  EXPECT_FALSE(docs_->with_docs([](const DocsState& state) { return state.coins.contains("AAA"); }));
  EXPECT_EQ(web_.count("api.coingecko.com", "/api/v3/coins/aaa"), 0u);
}

}  // namespace
}  // namespace kestrune::unlock_docs
