#include "store/rows.hpp"
#include "store_fixture.hpp"

namespace kestrune::store::testing {
namespace {

using types::VenueId;

// Rows written straight into the file with storage classes the store itself never writes.
using RowReadersTest = StoreTest;

TEST_F(RowReadersTest, OiRowsOfWrongClassAreDroppedNeighboursKept) {
  auto store = open();
  exec(
      "INSERT INTO oi VALUES(1,9,'S',10,1),(2,257,'S',10,1),(3.5,0,'S',10,1),(4,0,'S',100,2),"
      "(5,'x','S',10,1),(6,2,'S',10,X'01');");
  const auto points = store->load_oi("S", 0);
  ASSERT_EQ(points.size(), 3U);
  EXPECT_EQ(points[0].exchange, VenueId::binance);  // 9 is beyond the venue table
  EXPECT_EQ(points[1].exchange, VenueId::bybit);    // low 8 bits of 257
  EXPECT_EQ(points[2].ts, 4);
  EXPECT_EQ(points[2].usd, 100.0);  // INTEGER in a real column
  for (const auto& point : points) {
    EXPECT_EQ(point.symbol, "S");
  }
}

TEST_F(RowReadersTest, FundingRows) {
  auto store = open();
  exec(
      "INSERT INTO funding VALUES(1,0,'S',0.1,2,NULL,8,100),(2,0,'S',0.1,2,0.2,8,NULL),(3,0,'S',0.1,2,0.2,NULL,1),"
      "(4,0,'S',0.1,2,'abc',8,1),(5,1,'S',1,2,3,4,5);");
  const auto points = store->load_funding("S", 0);
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points[0].ts, 1);
  EXPECT_EQ(points[0].predicted, std::nullopt);
  EXPECT_EQ(points[1].ts, 5);
  EXPECT_EQ(points[1].predicted, 3.0);
  EXPECT_EQ(points[1].index, 0.0);
}

TEST_F(RowReadersTest, CandleRows) {
  auto store = open();
  exec(
      "INSERT INTO candles VALUES('k','1m',0,5,2,1,1.5,10,NULL),('k','1m',60000.5,1,2,1,1.5,10,1),"
      "('k','1m',120000,1,2,1,1.5,'v',1),('k','1m',180000,1,2,1,1.5,10,3);");
  const auto candles = store->load_candles("k", "1m", 0, 1000000);
  ASSERT_EQ(candles.size(), 2U);
  EXPECT_EQ(candles[0].o, 5.0);
  EXPECT_EQ(candles[0].tb, 0.0);
  EXPECT_EQ(candles[1].t, 180000);
  EXPECT_EQ(candles[1].tb, 3.0);
  EXPECT_EQ(candles[1].sv + candles[1].stb, 0.0);
}

TEST_F(RowReadersTest, LiquidationAndTextRows) {
  auto store = open();
  exec(
      "INSERT INTO liqs(ts,sym,side,px,qty,usd) VALUES(1,'S',2,1,1,1),(2,'S',0,1,1,1),(3,'S',NULL,1,1,1);"
      "INSERT INTO feed VALUES(1,'k','',X'7B7D'),(2,'k','','{\"a\":1}'),(3,'k','',CAST(X'FF' AS TEXT));");
  const auto liqs = store->load_liquidations("S", 0);
  ASSERT_EQ(liqs.size(), 2U);
  EXPECT_TRUE(liqs[0].side);
  EXPECT_FALSE(liqs[1].side);
  // A BLOB and text that is not UTF-8 are left out.
  EXPECT_EQ(store->recent_feed("k", 0, 10), std::vector<std::string>{"{\"a\":1}"});
  // Closed first: the open's background index rebuild may still be about to write its own kv row.
  store = nullptr;
  exec(
      "CREATE TABLE kv_old AS SELECT * FROM kv; DROP TABLE kv; CREATE TABLE kv(k TEXT PRIMARY KEY, v TEXT);"
      "INSERT INTO kv VALUES('a',NULL),('b','2'),('c',X'00'),('bigtrades_v','1');");
  store = open();
  EXPECT_EQ(store->kv_list(""),
            (std::vector<std::pair<std::string, std::string>>{{"b", "2"}, {"bigtrades_v", "1"}, {"schema_v", "2"}}));
  EXPECT_EQ(store->kv_get("a"), std::nullopt);
}

}  // namespace
}  // namespace kestrune::store::testing
