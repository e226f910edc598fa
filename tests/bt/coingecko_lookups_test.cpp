#include "bt/coingecko/coingecko_lookups.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "bt/coingecko_rig.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/db/settings.hpp"
#include "bt/db_fixture.hpp"
#include "bt/offline_scope.hpp"

namespace kestrune::bt::testing::coingecko_lookups_test {
namespace {

constexpr std::int64_t day_ms = 86'400'000;
constexpr auto search_route = "/api/v3/search";
constexpr auto markets_route = "/api/v3/coins/markets";
// The fake's default answers: the search's coin for the ticker "abc" and its market record.
constexpr auto fake_coin = "abc-coin";

// The lookups over the second connection of a replay database, the way the trainer state holds it; the
// fixture's own connection reads and writes the rows behind their back.
class CoinGeckoLookups : public db::testing::ReplayDb {
protected:
  void SetUp() override {
    ReplayDb::SetUp();
    auto opened = db::open(dir_ / "replay.sqlite");
    ASSERT_TRUE(opened) << opened.error();
    locked_ = std::make_unique<db::LockedConnection>(std::move(*opened));
  }

  std::expected<std::string, std::string> coin_id(std::string ticker) {
    return rig_.finish(rig_.start(coingecko_coin_id(rig_.client, *locked_, rig_.wall(), std::move(ticker))));
  }
  JsonAnswer markets(std::string id) {
    return rig_.finish(rig_.start(coingecko_markets(rig_.client, *locked_, rig_.wall(), std::move(id))));
  }

  // A row written `age_ms` before now.
  void put(const std::string& key, std::int64_t age_ms, const char* json) {
    ASSERT_TRUE(db::cg_cache_put(conn(), key, rig_.now_ms() - age_ms, boost::json::parse(json)));
  }
  std::optional<db::CachedAnswer> row(const std::string& key) { return db::testing::answered(db::cg_cache_get(conn(), key)); }
  // The row's JSON text, or "none".
  std::string row_text(const std::string& key) {
    const auto found = row(key);
    return found ? boost::json::serialize(found->value) : "none";
  }
  // Whether the row was written by the last call rather than before it.
  bool written_now(const std::string& key) {
    const auto found = row(key);
    return found && found->fetched_ms > rig_.now_ms() - 10'000 && found->fetched_ms <= rig_.now_ms();
  }
  void forget() {
    db().exec("DELETE FROM cg_cache");
    rig_.fake.reset();
  }
  // A new start, with a stale row under `stale_key` unless it is empty, and `route` answering `body` (status
  // 200) or failing with `status`.
  void start_over(const std::string& stale_key, const char* stale_json, const char* route, const std::string& body,
                  int status) {
    forget();
    if (!stale_key.empty()) {
      put(stale_key, 31 * day_ms, stale_json);
    }
    if (status == 200) {
      rig_.fake.set(route, body);
    } else {
      rig_.fake.fail(route, status);
    }
  }

  CoinGeckoRig rig_;
  std::unique_ptr<db::LockedConnection> locked_;
};

constexpr auto stale_id_row = R"({"id":"stale-id"})";

// Which coin a search answer gives a ticker, what is kept of it, and when a row older than 30 days answers.
TEST_F(CoinGeckoLookups, TheCoinIdComesFromTheSearchOrTheStaleRow) {
  struct Case {
    const char* name;
    std::string search;  // the answer's body
    int status;          // 200: the body is sent
    bool stale;          // a row of 31 days under the key beforehand
    std::string want;    // the id, or the error
    std::string kept;    // the row afterwards, "none" without one
  };
  const Case cases[] = {
      {"a case-only match beats the first coin",
       R"({"coins":[{"id":"wrapped-bitcoin","symbol":"WBTC"},{"id":"bitcoin","symbol":"btc"}]})", 200, false,
       "bitcoin", R"({"id":"bitcoin"})"},
      {"no symbol matches: the first coin", R"({"coins":[{"id":"first","symbol":"BTCB"},{"id":"x","symbol":"XBT"}]})",
       200, false, "first", R"({"id":"first"})"},
      {"a coin that is no object is passed over", R"({"coins":["BTC",{"id":"bitcoin","symbol":"BTC"}]})", 200, false,
       "bitcoin", R"({"id":"bitcoin"})"},
      {"a match replaces the stale row", R"({"coins":[{"id":"bitcoin","symbol":"BTC"}]})", 200, true, "bitcoin",
       R"({"id":"bitcoin"})"},
      {"no coins", R"({"coins":[]})", 200, false, "CoinGecko: no coin match", "none"},
      {"no coins, a stale row", R"({"coins":[]})", 200, true, "stale-id", stale_id_row},
      {"no coins list", R"({"coin":[]})", 200, false, "no coins", "none"},
      {"a coins object, a stale row", R"({"coins":{}})", 200, true, "stale-id", stale_id_row},
      {"the coin has no id: kept as such", R"({"coins":[{"symbol":"BTC"}]})", 200, false, "CoinGecko: no id",
       R"({"id":null})"},
      {"a number id: kept as such", R"({"coins":[{"id":7,"symbol":"BTC"}]})", 200, true, "CoinGecko: no id",
       R"({"id":7})"},
      {"a failed request", "", 500, false, "CoinGecko HTTP 500 Internal Server Error", "none"},
      {"a failed request, a stale row", "", 500, true, "stale-id", stale_id_row},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    start_over(test.stale ? "cg:id:BTC" : "", stale_id_row, search_route, test.search, test.status);
    const auto id = coin_id("BTC");
    EXPECT_EQ(id ? *id : id.error(), test.want);
    EXPECT_EQ(row_text("cg:id:BTC"), test.kept);
    EXPECT_EQ(written_now("cg:id:BTC"), test.kept != "none" && test.kept != stale_id_row);
    EXPECT_EQ(rig_.fake.count(search_route), 1u);
  }
}

// What a markets answer gives, what is kept, and when the stale row answers: any failure, offline and the pause
// after a 429 included.
TEST_F(CoinGeckoLookups, TheMarketRecordComesFromTheAnswerOrTheStaleRow) {
  constexpr auto stale_row = R"({"id":"abc-coin","market_cap":1})";
  constexpr auto unavailable = "CoinGecko market data unavailable";
  struct Case {
    const char* name;
    std::string body;
    int status;        // 200: the body is sent
    bool stale;        // a row of 31 days under the key beforehand
    bool offline;
    std::string want;  // the record's JSON text, or the error
    std::string kept;
    std::size_t requests;
  };
  const Case cases[] = {
      {"the first element", R"([{"id":"abc-coin","market_cap":5},{"id":"other"}])", 200, false, false,
       R"({"id":"abc-coin","market_cap":5})", R"({"id":"abc-coin","market_cap":5})", 1},
      {"the first element, whatever it is", R"([3])", 200, true, false, "3", "3", 1},
      {"an empty list: nothing written", "[]", 200, false, false, unavailable, "none", 1},
      {"an object", R"({"id":"abc-coin"})", 200, false, false, unavailable, "none", 1},
      {"an empty list, a stale row", "[]", 200, true, false, stale_row, stale_row, 1},
      {"offline, a stale row", "[]", 200, true, true, stale_row, stale_row, 0},
      {"offline, no row", "[]", 200, false, true, "offline mode: not fetching CoinGecko", "none", 0},
      // Last: the pause it starts would refuse the requests of the rows after it.
      {"HTTP 429, a stale row", "", 429, true, false, stale_row, stale_row, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    start_over(test.stale ? "cg:markets:abc-coin" : "", stale_row, markets_route, test.body, test.status);
    const auto record = [&] {
      std::optional<OfflineScope> offline;
      if (test.offline) {
        offline.emplace();
      }
      return markets(fake_coin);
    }();
    EXPECT_EQ(record ? boost::json::serialize(*record) : record.error(), test.want);
    EXPECT_EQ(row_text("cg:markets:abc-coin"), test.kept);
    EXPECT_EQ(rig_.fake.count(markets_route), test.requests);
  }
}

// In the pause after a 429 the stale row keeps answering, without a request.
TEST_F(CoinGeckoLookups, AStaleRowAnswersThroughTheCoolDown) {
  put("cg:id:BTC", 31 * day_ms, stale_id_row);
  rig_.fake.fail(search_route, 429);
  EXPECT_EQ(error_of(rig_.finish(rig_.get("/search?query=x"))), "CoinGecko rate limit (cooling down for 65s)");
  rig_.advance(10s);
  EXPECT_EQ(coin_id("BTC"), "stale-id");
  EXPECT_EQ(error_of(markets(fake_coin)), "CoinGecko rate limit (cooling down for 55s)");
  EXPECT_EQ(rig_.fake.total(), 1u);
}

// A row younger than its lifetime answers without a request (a row stamped ahead of the clock too); one of its
// lifetime or older is asked again and replaced.
TEST_F(CoinGeckoLookups, ARowAnswersUntilItsLifetimeIsOver) {
  struct Case {
    const char* name;
    bool id;  // the id row, else the markets row
    std::int64_t age_ms;
    bool asks;
  };
  const Case cases[] = {
      {"id row of 29 days", true, 29 * day_ms, false},
      {"id row of 30 days", true, 30 * day_ms, true},
      {"id row stamped an hour ahead", true, -day_ms / 24, false},
      {"markets row a millisecond short of a day", false, day_ms - 1, false},
      {"markets row of a day", false, day_ms, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    forget();
    if (test.id) {
      put("cg:id:ABC", test.age_ms, R"({"id":"cached-id"})");
      EXPECT_EQ(coin_id("ABC"), test.asks ? fake_coin : "cached-id");
      EXPECT_EQ(written_now("cg:id:ABC"), test.asks);
    } else {
      put("cg:markets:abc-coin", test.age_ms, R"({"cached":true})");
      const auto record = markets(fake_coin);
      ASSERT_TRUE(record) << record.error();
      EXPECT_EQ(record->as_object().contains("cached"), !test.asks);
      EXPECT_EQ(written_now("cg:markets:abc-coin"), test.asks);
    }
    EXPECT_EQ(rig_.fake.total(), test.asks ? 1u : 0u);
  }
}

// The id row's key holds the ticker upper-cased in full Unicode, so any spelling of it finds the row.
TEST_F(CoinGeckoLookups, AnySpellingOfATickerFindsItsRow) {
  struct Case {
    const char* ticker;
    const char* key;
  };
  const Case cases[] = {{"btc", "cg:id:BTC"}, {"bTc", "cg:id:BTC"}, {"straße", "cg:id:STRASSE"}, {"éth", "cg:id:ÉTH"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.ticker);
    forget();
    put(test.key, 0, R"({"id":"found"})");
    EXPECT_EQ(coin_id(test.ticker), "found");
    EXPECT_EQ(rig_.fake.total(), 0u);
  }
}

// The ticker and the coin id go into the query as values: neither can end it or add a parameter.
TEST_F(CoinGeckoLookups, TickerAndIdArriveEncoded) {
  forget();
  (void)coin_id("A&B/#?");
  (void)markets("A&B/#?");
  EXPECT_EQ(rig_.fake.targets(), (std::vector<std::string>{"/api/v3/search?query=A%26B%2F%23%3F",
                                                           "/api/v3/coins/markets?vs_currency=usd&ids=A%26B%2F%23%3F"}));
}

// A row that cannot be read fails the call before any request; a write that fails fails the call and drops
// the answer, even with a stale row to fall back on.
TEST_F(CoinGeckoLookups, CacheFaultsFailTheCall) {
  forget();
  db().exec("INSERT INTO cg_cache(key,fetched_ms,json) VALUES ('cg:id:ABC',0,'{\"id\":')");
  const auto unreadable = db::cg_cache_get(conn(), "cg:id:ABC");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(coin_id("ABC"), std::unexpected(unreadable.error()));
  EXPECT_EQ(rig_.fake.total(), 0u);

  forget();
  put("cg:markets:abc-coin", 2 * day_ms, R"({"stale":true})");
  db().exec("CREATE TRIGGER cg_cache_full BEFORE INSERT ON cg_cache BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  db().exec("CREATE TRIGGER cg_cache_stuck BEFORE UPDATE ON cg_cache BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(coin_id("ABC"), std::unexpected(std::string("disk full")));
  EXPECT_EQ(error_of(markets(fake_coin)), "disk full");
  EXPECT_EQ(rig_.fake.total(), 2u);
  EXPECT_EQ(row_text("cg:id:ABC"), "none");
  EXPECT_EQ(row_text("cg:markets:abc-coin"), R"({"stale":true})");
}

// While a look-up waits for its turn at the gate, other commands reach the database.
TEST_F(CoinGeckoLookups, NoDatabaseLockIsHeldWhileARequestWaits) {
  forget();
  const auto ahead = rig_.get("/search?query=x");
  const auto lookup = rig_.start(coingecko_coin_id(rig_.client, *locked_, rig_.wall(), "ABC"));
  ASSERT_TRUE(rig_.wait_for([&] { return ahead.done() && rig_.clock().sleepers() == 1; }));
  std::atomic<bool> stepped = false;
  std::jthread other([&] { locked_->step([&](db::Connection&) { stepped = true; }); });
  EXPECT_TRUE(rig_.wait_for([&] { return stepped.load(); })) << "the database stayed locked";
  EXPECT_EQ(rig_.finish(lookup), fake_coin);
}

}  // namespace
}  // namespace kestrune::bt::testing::coingecko_lookups_test
