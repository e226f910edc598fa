/*
 * Checks how typed values leave SQLite: the column readers first, then the funding and candle
 * loads, whose errors carry the same wording, and last the chart points parsed from JSON. The
 * readers go by the class a value is stored in and do not convert text to numbers. The two kinds
 * of input treat bad data differently: one bad column fails a whole load, while a bad chart point
 * is skipped and the others are kept.
 */
#include "bt/db/rows.hpp"

#include <boost/json/parse.hpp>

#include <limits>

#include "bt/db/candle_store.hpp"
#include "bt/db/series.hpp"
#include "db_fixture.hpp"

namespace kestrune::bt::db::testing {
namespace {

class RowReaders : public ReplayDb {
protected:
  // The reader's answer for the one column of `select`, or its error.
  template <typename Reader>
  auto read(const std::string& select, Reader reader) -> std::expected<decltype(reader(std::declval<SQLite::Statement&>(), 0)), std::string> {
    SQLite::Statement query(db(), select);
    // The statement has no row until it is stepped, so this has to come before the reader looks at
    // column 0.
    EXPECT_TRUE(query.executeStep());
    // The readers report a bad value by throwing; the message is handed back as the error so the
    // tests can compare it.
    try {
      return reader(query, 0);
    } catch (const std::exception& error) {
      return std::unexpected(std::string(error.what()));
    }
  }
};

TEST_F(RowReaders, ColumnsReadOnlyTheirStorageClasses) {
  EXPECT_EQ(answered(read("SELECT 7 AS ts", column_i64)), 7);
  // An integer is accepted where a float is asked for; the opposite, 1.5 for an integer, is among
  // the failures below.
  EXPECT_EQ(answered(read("SELECT 2 AS rate", column_f64)), 2.0);
  EXPECT_EQ(answered(read("SELECT 2.5 AS rate", column_f64)), 2.5);
  EXPECT_EQ(answered(read("SELECT NULL AS v2", column_optional_f64)), std::optional<double>{});
  EXPECT_EQ(answered(read("SELECT 3 AS v2", column_optional_f64)), std::optional<double>(3));
  EXPECT_EQ(answered(read("SELECT 'BTC' AS symbol", column_text)), "BTC");
  struct Failure {
    const char* select;
    // Returning void drops the reader's value, which lets readers of different types share one
    // table.
    std::function<void(SQLite::Statement&, int)> reader;
    const char* error;
  };
  // The message names the column by its alias. The bytes c3 28 are invalid UTF-8, since c3 needs a
  // continuation byte after it, and the cast stores them as text without checking them.
  const Failure failures[] = {
      {"SELECT 1.5 AS open_time", column_i64, "column open_time of the row is not an integer"},
      {"SELECT NULL AS v1", column_f64, "column v1 of the row is not a number"},
      {"SELECT '1' AS close", column_f64, "column close of the row is not a number"},
      {"SELECT 'x' AS v2", column_optional_f64, "column v2 of the row is not a number or NULL"},
      {"SELECT NULL AS mode", column_text, "column mode of the row is not UTF-8 text"},
      {"SELECT CAST(x'c328' AS TEXT) AS symbol", column_text, "column symbol of the row is not UTF-8 text"},
  };
  for (const auto& f : failures) {
    auto got = read(f.select, [&](SQLite::Statement& row, int column) {
      f.reader(row, column);
      // Gives read a value type to hold, as the stored reader returns nothing.
      return 0;
    });
    ASSERT_FALSE(got) << f.select;
    EXPECT_EQ(got.error(), f.error);
  }
}

TEST_F(RowReaders, ABadRowFailsTheWholeRead) {
  // The 'x' stays text in the numeric column, so the insert succeeds and the third row fails when
  // read.
  db().exec("INSERT INTO funding_history VALUES ('S',100,1),('S',200,0.5),('S',300,'x'),('S',400,0.1)");
  auto read = load_funding_between(conn(), "S", 0, 1000);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "column rate of the row is not a number");
  // An INTEGER in a REAL column reads as the float.
  EXPECT_EQ(load_funding_between(conn(), "S", 0, 250), (std::vector<FundingSettlement>{{100, 1.0}, {200, 0.5}}));
  // The third candle has 2.5 trades, which SQLite cannot store as an integer without loss and so
  // keeps as a float.
  db().exec("INSERT INTO candles_1m VALUES ('S','binance',0,1,1,1,1,0,0,0,0,0),('S','binance',60000,1,1,1,1,0,0,0,0,"
            "0),('S','binance',120000,1,1,1,1,0,0,0,0,2.5)");
  auto candles = load_1m_candles(conn(), "S", "binance", 0, 180000);
  ASSERT_FALSE(candles);
  EXPECT_EQ(candles.error(), "column trades of the row is not an integer");
}

// Six of the ten elements are number pairs. Fractions are cut toward zero, so 2.9 becomes 2 and
// -2.9 becomes -2. Times beyond the 64-bit range stop at its ends, and 18446744073709551615
// becomes the maximum instead of wrapping to -1.
TEST(ChartPoints, OnlyNumberPairsCountTimesClampedAndTruncated) {
  const auto points = boost::json::parse(
      R"([[60, 1.5], [3, "x"], [2.9, 4], "no", [1], [-2.9, 1], [1e300, 2], [-1e300, 3],
          [18446744073709551615, 5], [null, 6]])");
  const std::vector<std::pair<std::int64_t, double>> expected = {
      {60, 1.5}, {2, 4}, {-2, 1}, {std::numeric_limits<std::int64_t>::max(), 2},
      {std::numeric_limits<std::int64_t>::min(), 3}, {std::numeric_limits<std::int64_t>::max(), 5}};
  // Points stay in input order and repeated times are kept: the maximum appears twice.
  EXPECT_EQ(read_chart_points(points.as_array()), expected);
}

}  // namespace
}  // namespace kestrune::bt::db::testing
