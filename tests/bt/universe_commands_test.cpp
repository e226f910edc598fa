// The bodies of the universe commands: what they reply, what they store, and that a failure reaches the caller
// whole.
#include "bt/universe/universe_commands.hpp"

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/offline_scope.hpp"
#include "bt/universe/majors.hpp"
#include "bt/universe_rig.hpp"

namespace kestrune::bt::universe_commands_test {
namespace {

using testing::exchange_info;
using testing::perp_element;

// Runs each command against fakes and a database of its own. The exchange starts with BTCUSDT as
// its one perpetual; a test that needs others replaces the list before its first call.
class UniverseCommands : public ::testing::Test {
protected:
  UniverseCommands() {
    rig.binance.set_exchange_info(exchange_info({perp_element("BTCUSDT", "BTC", "1569398400000")}));
  }
  std::expected<boost::json::value, std::string> resolve(std::string ticker) {
    return rig.run(bt_resolve_symbol(rig.binance_client, rig.db, rig.wall(), std::move(ticker)));
  }
  testing::UniverseRig rig;
};

TEST_F(UniverseCommands, ResolveSymbolRepliesThePerpetualOrNull) {
  const auto btc = boost::json::parse(R"({"symbol":"BTCUSDT","base":"BTC","onboard_ms":1569398400000})");
  struct Case {
    std::string ticker;
    boost::json::value want;
  };
  // The lookup ignores case and accepts the base or the full symbol. A blank or unlisted ticker is
  // an ordinary null reply, not an error.
  const std::vector<Case> cases = {{"btc", btc}, {"BTC", btc}, {"btcusdt", btc}, {"BTCUSDT", btc},
                                   {"", nullptr}, {"  ", nullptr}, {"eth", nullptr}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.ticker);
    const auto reply = resolve(row.ticker);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, row.want);
  }
}

TEST_F(UniverseCommands, ResolveSymbolFailsWithTheLoadersWholeText) {
  {
    // This has to come first, while no list is cached and the loader needs the network. The block
    // ends offline mode again before the scripted answer is asked for.
    OfflineScope offline;
    EXPECT_EQ(testing::error_of(resolve("btc")),
              "offline mode: not fetching https://fapi.binance.com/fapi/v1/exchangeInfo");
  }
  rig.binance.script("/fapi/v1/exchangeInfo", {{.status = 400, .body = R"({"code":-1121,"msg":"Invalid symbol."})"}});
  EXPECT_EQ(testing::error_of(resolve("btc")), R"(Binance HTTP 400 Bad Request: {"code":-1121,"msg":"Invalid symbol."})");
  // The cached entry has two fields where three are needed. The error must reach the caller rather
  // than be hidden by fetching a new list.
  rig.store("perps_cache", R"({"date":"2025-12-31","list":[["BTCUSDT","BTC"]]})");
  EXPECT_EQ(testing::error_of(resolve("btc")), "invalid length 2, expected struct Perp with 3 elements");
}

TEST_F(UniverseCommands, SetMajorsOverrideStoresTheTextsAsGivenAndNoneDeletesThem) {
  struct Step {
    // An empty list and no list differ: the first is stored as [], the second deletes the setting.
    std::optional<std::vector<std::string>> tickers;
    std::optional<std::string_view> stored;
  };
  const Step steps[] = {
      {std::vector<std::string>{" eth", "BTC", "BTC"}, R"([" eth","BTC","BTC"])"},
      {std::vector<std::string>{}, "[]"},
      {std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt},  // nothing left to delete
  };
  // The steps share one database and build on each other: the third deletes what the second
  // stored, and the fourth finds nothing and still succeeds. Spaces and duplicates are stored
  // untouched.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.stored.value_or("none"));
    EXPECT_EQ(bt_set_majors_override(rig.db, step.tickers).value(), boost::json::value(nullptr));
    const auto stored = rig.setting(majors_override_key);
    EXPECT_EQ(stored, step.stored ? std::optional(boost::json::parse(*step.stored)) : std::nullopt);
  }
}

// The override replaces the automatic list at the next read and, cleared, gives it back; the small caps are
// the perpetuals outside the majors in effect at the time.
TEST_F(UniverseCommands, GetMajorsAndListShitcoinsReplyTheListsInEffect) {
  rig.binance.set_exchange_info(exchange_info({perp_element("BTCUSDT", "BTC", "1"), perp_element("ETHUSDT", "ETH", "2")}));
  // The market list names only ethereum and the override only btc, so each reply shows which of
  // the two was in effect.
  rig.coingecko.set("/api/v3/coins/markets", R"([{"id":"ethereum","symbol":"eth","name":"Ethereum","current_price":3000}])");
  // Bitunix answers with no pairs, so the small caps below can come from Binance alone.
  rig.bitunix.script({{.reply = {.status = 200, .body = testing::bitunix_pairs_answer("[]")}}});
  ASSERT_TRUE(bt_set_majors_override(rig.db, std::vector<std::string>{"btc"}));
  // The override gives no coin name, so the ticker stands in for it. The second raw string needs
  // the delimiter j because its text contains a parenthesis followed by a quote, which would end a
  // plain one.
  EXPECT_EQ(rig.run(bt_get_majors(rig.binance_client, rig.db, rig.wall())).value(),
            boost::json::parse(R"({"majors":[{"ticker":"BTC","symbol":"BTCUSDT","name":"BTC","onboard_ms":1}],)"
                               R"j("note":"Manual list (settings)"})j"));
  // With btc as the whole override, ETH is outside the majors and is listed here; after the
  // override is cleared below, it is a major itself.
  EXPECT_EQ(rig.run(bt_list_shitcoins(rig.binance_client, rig.bitunix_client, rig.db, rig.wall())).value(),
            boost::json::parse(R"([{"ticker":"ETH","symbol":"ETHUSDT","source":"binance","onboard_ms":2}])"));
  ASSERT_TRUE(bt_set_majors_override(rig.db, std::nullopt));
  EXPECT_EQ(rig.run(bt_get_majors(rig.binance_client, rig.db, rig.wall())).value(),
            boost::json::parse(R"({"majors":[{"ticker":"ETH","symbol":"ETHUSDT","name":"Ethereum","onboard_ms":2}],)"
                               R"("note":null})"));
}

TEST_F(UniverseCommands, SetMajorsOverrideFailsWithTheDatabasesText) {
  // The triggers make SQLite fail the write with a chosen message, so the test can check that the
  // text arrives unchanged. Being temporary, they belong to this connection and are not saved in
  // the database file.
  rig.db.step([](db::Connection& conn) {
    conn.db().exec(
        "CREATE TEMP TRIGGER no_settings BEFORE INSERT ON main.settings BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
        "CREATE TEMP TRIGGER keep_settings BEFORE DELETE ON main.settings BEGIN SELECT RAISE(ABORT, 'read only'); END");
  });
  EXPECT_EQ(testing::error_of(bt_set_majors_override(rig.db, std::vector<std::string>{"btc"})), "disk full");
  // The insert trigger has to go before the row can be added. The row is needed because a delete
  // trigger fires once per deleted row: with nothing to delete, the command would succeed.
  rig.db.step([](db::Connection& conn) {
    conn.db().exec("DROP TRIGGER no_settings; INSERT INTO settings(key,value) VALUES ('majors_override','[]')");
  });
  EXPECT_EQ(testing::error_of(bt_set_majors_override(rig.db, std::nullopt)), "read only");
}

}  // namespace
}  // namespace kestrune::bt::universe_commands_test
