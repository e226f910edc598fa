/*
 * Writes small hand-made series into a database and reads them back, to pin which rows each loader
 * returns at the edges of its time range. Minute closes and futures rows count only once the
 * period they open has ended, while funding settlements count at their own timestamp. The later
 * tests cover batches that fail part way, settings kept as JSON text, and cached answers that are
 * overwritten. Some of them go past the accessors with raw SQL, to see the stored text or to plant
 * text the accessors could not write.
 */
#include "bt/db/series.hpp"

#include <boost/json/parse.hpp>

#include "bt/db/settings.hpp"
#include "db_fixture.hpp"

namespace kestrune::bt::db::testing {
namespace {

constexpr std::int64_t series_minute = 60000;
constexpr std::int64_t series_five = 300000;

class Series : public ReplayDb {};

TEST_F(Series, PriceReadsStopAtTheMinutesThatClosed) {
  ASSERT_TRUE(store_price_1m(conn(), "BTCUSDT", "mark", std::vector<PriceClose>{{0, 1}, {series_minute, 2}, {2 * series_minute, 3}}));
  // Same symbol and same minute as the first mark close, so a read that mixed up the two kinds
  // would return 9.
  ASSERT_TRUE(store_price_1m(conn(), "BTCUSDT", "index", std::vector<PriceClose>{{0, 9}}));
  struct Case {
    std::int64_t from;
    std::int64_t to;
    std::vector<double> closes;
    // The newest close whose minute had ended by `to`, paired with that minute's open time.
    std::optional<PriceClose> at_to;
  };
  // A minute opening at t counts when t + 60000 <= to. With to = 120000 the minutes at 0 and 60000
  // have ended and the one at 120000 has not; with to = 59999 none has. The lower bound includes a
  // minute opening exactly at `from`.
  const Case cases[] = {
      {0, 2 * series_minute, {1, 2}, PriceClose{series_minute, 2}},
      {series_minute, 3 * series_minute, {2, 3}, PriceClose{2 * series_minute, 3}},
      {0, series_minute - 1, {}, std::nullopt},
      {0, 10 * series_minute, {1, 2, 3}, PriceClose{2 * series_minute, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_price_1m_closes(conn(), "BTCUSDT", "mark", c.from, c.to), c.closes) << c.from << ".." << c.to;
    EXPECT_EQ(answered(price_1m_close_at(conn(), "BTCUSDT", "mark", c.to)), c.at_to) << c.to;
  }
}

TEST_F(Series, FundingReadsHoldTheirBounds) {
  const std::vector<FundingSettlement> rows = {{100, 0.1}, {200, 0.2}, {300, 0.3}, {400, 0.4}};
  ASSERT_TRUE(store_funding_history(conn(), "BTCUSDT", rows));
  using List = std::vector<FundingSettlement>;
  // The start is exclusive and the end inclusive: 100 is left out, 300 is returned. Adjoining
  // ranges therefore never count a settlement twice.
  EXPECT_EQ(load_funding_between(conn(), "BTCUSDT", 100, 300), (List{rows[1], rows[2]}));
  EXPECT_EQ(load_funding_between(conn(), "BTCUSDT", 400, 500), List{});
  // Despite its name, the read includes a settlement exactly at the given time.
  EXPECT_EQ(load_funding_before(conn(), "BTCUSDT", 300, 10), (List{rows[0], rows[1], rows[2]}));
  // The limit keeps the newest rows, yet they still come back oldest first.
  EXPECT_EQ(load_funding_before(conn(), "BTCUSDT", 400, 2), (List{rows[2], rows[3]}));
  EXPECT_EQ(load_funding_before(conn(), "BTCUSDT", 99, 2), List{});
}

TEST_F(Series, FuturesRowsCountWhenTheirPeriodEnded) {
  const std::vector<FuturesDataRow> rows = {{0, 1, 10}, {series_five, 2, std::nullopt}, {2 * series_five, 3, 30}};
  ASSERT_TRUE(store_futures_data(conn(), "BTCUSDT", "oi_5m", rows));
  using List = std::vector<FuturesDataRow>;
  struct Case {
    std::int64_t t;
    std::int64_t n;
    List rows;
  };
  // A row stamped s counts when s + 300000 <= t. At t = 600000 the row at 300000 has just ended;
  // one millisecond earlier it drops out. With n = 2 the newest two remain, in ascending order.
  const Case cases[] = {
      {2 * series_five, 10, {rows[0], rows[1]}},
      {2 * series_five - 1, 10, {rows[0]}},
      {3 * series_five, 2, {rows[1], rows[2]}},
      {series_five - 1, 10, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_futures_data_before(conn(), "BTCUSDT", "oi_5m", series_five, c.t, c.n), c.rows) << c.t;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM futures_data WHERE v2 IS NULL"), 1);
}

TEST_F(Series, AFailingRowStoresNoneOfTheBatch) {
  ASSERT_TRUE(store_funding_history(conn(), "BTCUSDT", std::vector<FundingSettlement>{{100, 0.1}}));
  // Armed only after the first row is in, so that row can show that earlier data survives the
  // failed batch.
  fail_inserts_into("funding_history");
  auto stored = store_funding_history(conn(), "BTCUSDT", std::vector<FundingSettlement>{{200, 0.2}, {300, 0.3}});
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("injected fault"), std::string::npos);
  EXPECT_EQ(load_funding_between(conn(), "BTCUSDT", 0, 1000), (std::vector<FundingSettlement>{{100, 0.1}}));
}

TEST_F(Series, SettingsKeepTheLastValueAsCompactSortedJson) {
  EXPECT_EQ(answered(get_setting(conn(), "offline")), std::nullopt);
  ASSERT_TRUE(set_setting(conn(), "offline", false));
  ASSERT_TRUE(set_setting(conn(), "offline", true));
  EXPECT_EQ(answered(get_setting(conn(), "offline")), std::optional<boost::json::value>(true));
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 1);
  ASSERT_TRUE(set_setting(conn(), "sim_cfg", boost::json::parse(R"({ "z": 1, "a": [1.5, null] })")));
  // Read straight from the column, because comparing parsed values would not show key order or
  // whitespace.
  EXPECT_EQ(db().execAndGet("SELECT value FROM settings WHERE key='sim_cfg'").getString(), R"({"a":[1.5,null],"z":1})");
}

TEST_F(Series, StoredTextThatIsNotJsonIsAnErrorAndStays) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {{"{\"a\":1}  \n", true}, {"{\"a\":1} x", false}, {"{\"a\":", false}, {"", false}};
  for (const auto& c : cases) {
    // Raw SQL is needed here: set_setting takes a JSON value and so cannot store broken text.
    SQLite::Statement put(db(), "INSERT OR REPLACE INTO settings(key,value) VALUES ('k',?1)");
    put.bind(1, c.text);
    put.exec();
    auto read = get_setting(conn(), "k");
    EXPECT_EQ(read.has_value(), c.reads) << c.text;
    if (!read) {
      EXPECT_FALSE(read.error().empty());
    }
    // A failed read must leave the row as it was, neither deleting nor repairing it.
    EXPECT_EQ(db().execAndGet("SELECT value FROM settings WHERE key='k'").getString(), c.text);
  }
}

TEST_F(Series, ACachedAnswerIsReplacedWhole) {
  // A miss is a successful read holding an empty optional, unlike the unreadable row at the end,
  // where the outer result itself is an error.
  EXPECT_FALSE(cg_cache_get(conn(), "cg:id:btc").value().has_value());
  ASSERT_TRUE(cg_cache_put(conn(), "cg:id:btc", 1000, boost::json::parse(R"({"id":"bitcoin"})")));
  ASSERT_TRUE(cg_cache_put(conn(), "cg:id:btc", 2000, boost::json::parse(R"({"id":"btc"})")));
  auto cached = cg_cache_get(conn(), "cg:id:btc");
  ASSERT_TRUE(cached && cached->has_value());
  EXPECT_EQ((*cached)->fetched_ms, 2000);
  EXPECT_EQ((*cached)->value, boost::json::parse(R"({"id":"btc"})"));
  db().exec("UPDATE cg_cache SET json='nope'");
  EXPECT_FALSE(cg_cache_get(conn(), "cg:id:btc"));
}

}  // namespace
}  // namespace kestrune::bt::db::testing
