/*
 * Checks how load_metric_series gathers one coin's stored data as it stood at a cursor time. A
 * fixture over a replay database lets each test fill candle, price, funding, statistics, snapshot
 * or CoinGecko tables, then load the inputs and compare them with hand-computed values. Fixture
 * rows are often placed just inside and just outside a limit, so the expectations pin down which
 * end of a window is included. Missing data must give empty fields, while a failing read or
 * unparsable stored text must fail the whole load.
 */
#include "bt/snapshot/snapshot_inputs.hpp"

#include <boost/json/parse.hpp>

#include "bt/db/candle_store.hpp"
#include "bt/db/settings.hpp"
#include "bt/db/snapshots.hpp"
#include "db_fixture.hpp"

namespace kestrune::bt {
namespace {

using db::testing::answered;

// Milliseconds, like the other times here, so candle times are plain sums around the cursor.
constexpr std::int64_t inputs_minute = 60'000;
constexpr std::int64_t inputs_hour = 3'600'000;
// 2024-03-01 12:00:00 UTC, on the hour.
constexpr std::int64_t inputs_cursor = 1'709'294'400'000;

// Open, high and low are fixed offsets from the close, so an expected value names its candle:
// close 80 means high 81 and open 79. The constant volumes make sums a matter of counting: five
// minutes hold volume 10 and taker buys 5.
Candle inputs_minute_at(std::int64_t open_time, double close) {
  return {.open_time = open_time, .o = close - 1, .h = close + 1, .l = close - 2, .c = close, .volume = 2,
          .quote_volume = 10, .taker_buy_base = 1, .taker_buy_quote = 5, .trades = 3};
}

class MetricSeries : public db::testing::ReplayDb {
protected:
  // For loads that must succeed. The failure tests call load_metric_series themselves because they
  // need its error.
  SnapshotInputs load(const std::string& perp = "ABCUSDT", std::int64_t cursor = inputs_cursor) {
    return answered(load_metric_series(conn(), types::spot_symbol_for_perp(perp), cursor));
  }
  // The text is parsed before it is stored, so malformed JSON cannot get in this way and needs a
  // direct INSERT. A failed ASSERT ends just this helper, and the calling test runs on.
  void cache(const std::string& key, const std::string& json) {
    ASSERT_TRUE(db::cg_cache_put(conn(), key, 0, boost::json::parse(json)));
  }
};

TEST_F(MetricSeries, AnEmptyDatabaseGivesEmptyInputs) {
  const auto in = load();
  EXPECT_EQ(in.spot_24h, WindowStats{});
  EXPECT_TRUE(in.funding.empty());
  EXPECT_FALSE(in.snapshot);
  EXPECT_FALSE(in.cg);
  EXPECT_TRUE(in.cg_missing);
  EXPECT_EQ(in.cursor, inputs_cursor);
}

TEST_F(MetricSeries, TheMinuteWindowsEndAtTheMinuteThatClosedByTheCursor) {
  std::vector<Candle> minutes;
  // Stores 1442 candles, one more than the day needs at each end. The window takes opens from
  // cursor - 1440 minutes to cursor - 1 minute. The candle opening at the cursor is still running;
  // were it counted, last_close would be 5000 instead of 4999.
  for (std::int64_t t = inputs_cursor - 86'400'000 - inputs_minute; t <= inputs_cursor; t += inputs_minute) {
    minutes.push_back(inputs_minute_at(t, static_cast<double>((t - inputs_cursor) / inputs_minute) + 5000));
  }
  ASSERT_TRUE(db::store_1m_candles(conn(), "ABCUSDT", "spot", minutes));
  const auto in = load();
  EXPECT_EQ(in.spot_24h.count, 1440u);
  // The first candle in the window closes at 5000 - 1440 = 3560 and opens one lower, at 3559.
  EXPECT_EQ(in.spot_24h.first_open, 5000 - 1440 - 1);
  EXPECT_EQ(in.spot_24h.last_close, 4999);
  EXPECT_EQ(in.spot_24h.end_ms, inputs_cursor);
  // 1440 candles of quote volume 10; the two sums below cover the last five candles, 5 * 2 and 5 *
  // 1.
  EXPECT_EQ(in.spot_24h.qv_sum, 14400);
  EXPECT_EQ(in.spot_24h.volume_5, 10);
  EXPECT_EQ(in.spot_24h.taker_buy_5, 5);
  // Candles stored under the spot source must not leak into the futures window.
  EXPECT_EQ(in.futures_24h, WindowStats{});
}

TEST_F(MetricSeries, ThePremiumWindowRunsFromTheSettlementMinuteThroughTheCursorMinute) {
  std::vector<db::PriceClose> premium;
  // Each close equals its distance from the cursor in minutes, from -10 to 1, so the loaded list
  // shows directly which minutes were read.
  for (std::int64_t t = inputs_cursor - 10 * inputs_minute; t <= inputs_cursor + inputs_minute; t += inputs_minute) {
    premium.push_back({t, static_cast<double>((t - inputs_cursor) / inputs_minute)});
  }
  ASSERT_TRUE(db::store_price_1m(conn(), "ABCUSDT", "premium", premium));
  EXPECT_TRUE(load().premium.empty()) << "no settlement, no premium read";
  // A settlement 4 minutes 30 seconds before the cursor: its minute opened 5 minutes before.
  ASSERT_TRUE(db::store_funding_history(conn(), "ABCUSDT",
                                        std::vector<db::FundingSettlement>{{inputs_cursor - 270'000, 0.0001}}));
  // The start is rounded down to minute -5. Minute 0 is included here, unlike in the candle
  // windows, and minute 1 lies after the cursor.
  EXPECT_EQ(load().premium, (std::vector<double>{-5, -4, -3, -2, -1, 0}));
}

TEST_F(MetricSeries, ARecordedSnapshotCountsForFifteenMinutes) {
  // The limit is inclusive: 900,000 ms is exactly 15 minutes and still counts, one millisecond
  // more does not.
  for (const auto [age, used] : {std::pair{900'000LL, true}, std::pair{900'001LL, false}}) {
    SCOPED_TRACE(age);
    // Without this the 15-minute-old snapshot of the first round would still be found in the
    // second.
    db().exec("DELETE FROM snapshots");
    ASSERT_TRUE(db::store_snapshot(conn(), "ABCUSDT", inputs_cursor - age, Data{.price = 7}));
    const auto in = load();
    ASSERT_EQ(in.snapshot.has_value(), used);
    if (used) {
      EXPECT_EQ(in.snapshot->ts, inputs_cursor - age);
      EXPECT_EQ(in.snapshot->data.price, 7);
    }
  }
}

// The symbol 1000SHIBUSDT is split into multiplier 1000 and ticker SHIB. The ticker's id entry
// then leads to the market entry, shiba-inu. The CoinGecko price comes back as cached, not scaled
// by the multiplier.
TEST_F(MetricSeries, AQuantityPrefixReadsTheTickersCoinGeckoEntries) {
  cache("cg:id:SHIB", R"({"id":"shiba-inu"})");
  cache("cg:markets:shiba-inu", R"({"current_price":0.00002,"fully_diluted_valuation":1.2e10,"total_supply":5e14,
                                   "max_supply":null,"ath":0.00008616,"ath_date":"2021-10-28T03:54:55.568Z"})");
  const auto in = load("1000SHIBUSDT");
  EXPECT_EQ(in.multiplier, 1000);
  ASSERT_TRUE(in.cg);
  EXPECT_FALSE(in.cg_missing);
  EXPECT_EQ(in.cg->current_price, 0.00002);
  EXPECT_EQ(in.cg->fdv, 1.2e10);
  EXPECT_EQ(in.cg->total_supply, 5e14);
  // A JSON null reads as no value, and the ISO date below becomes UTC milliseconds with its
  // fraction kept.
  EXPECT_FALSE(in.cg->max_supply);
  EXPECT_EQ(in.cg->ath_date, 1'635'393'295'568);
  // The point comes from the chart entry, and none is cached here.
  EXPECT_FALSE(in.cg->mcap_point);
}

// A usable point has a positive cap, lies at or before the cursor and at most three days back, and
// has a price with exactly the same timestamp. The highest price follows a looser rule: it ignores
// the three-day limit, but still leaves out prices after the cursor.
TEST_F(MetricSeries, MarketCapPoints) {
  constexpr std::int64_t day = 86'400'000;
  struct Case {
    const char* name;
    std::string chart;
    std::optional<McapPoint> want;
    std::optional<double> want_max_price;
  };
  const auto at = [](std::int64_t t) { return std::to_string(t); };
  // In the case with bad elements, the caps at two days and one day back both have prices, so the
  // later one wins with 3e8 and 3.0. The highest price is still the older 4.0. The prices stand
  // newest first there, so the result may not depend on their order.
  const Case cases[] = {
      {"three days old at most", R"({"prices":[[)" + at(inputs_cursor - 3 * day) + R"(,2.0]],"market_caps":[[)" +
                                     at(inputs_cursor - 3 * day) + R"(,2e8]]})",
       McapPoint{inputs_cursor - 3 * day, 2e8, 2.0}, 2.0},
      {"a millisecond more is none", R"({"prices":[[)" + at(inputs_cursor - 3 * day - 1) + R"(,2.0]],"market_caps":[[)" +
                                         at(inputs_cursor - 3 * day - 1) + R"(,2e8]]})",
       std::nullopt, 2.0},
      {"no price of the same time", R"({"prices":[[)" + at(inputs_cursor - day + 1) + R"(,2.0]],"market_caps":[[)" +
                                        at(inputs_cursor - day) + R"(,2e8]]})",
       std::nullopt, 2.0},
      {"a point after the cursor is never used", R"({"prices":[[)" + at(inputs_cursor + 1) +
                                                     R"(,9.0]],"market_caps":[[)" + at(inputs_cursor + 1) + R"(,2e8]]})",
       std::nullopt, std::nullopt},
      {"the latest usable point, bad elements skipped",
       R"({"prices":[[)" + at(inputs_cursor - day) + R"(,3.0],"x",[1],[)" + at(inputs_cursor - 2 * day) +
           R"(,4.0]],"market_caps":[[)" + at(inputs_cursor - 2 * day) + R"(,1e8],[)" + at(inputs_cursor - day) +
           R"(,3e8],null]})",
       McapPoint{inputs_cursor - day, 3e8, 3.0}, 4.0},
      {"a zero cap is none", R"({"prices":[[)" + at(inputs_cursor) + R"(,2.0]],"market_caps":[[)" + at(inputs_cursor) +
                                 R"(,0]]})",
       std::nullopt, 2.0},
  };
  cache("cg:id:ABC", R"({"id":"abc"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache("cg:chart:abc", c.chart);
    const auto in = load();
    // The context exists even when no point is usable; only mcap_point is empty then.
    ASSERT_TRUE(in.cg);
    EXPECT_EQ(in.cg->mcap_point, c.want);
    EXPECT_EQ(in.cg->max_price, c.want_max_price);
  }
}

// Well-formed JSON of the wrong shape counts as missing and does not fail the load.
TEST_F(MetricSeries, CoinGeckoEntriesThatSayNothing) {
  struct Case {
    const char* name;
    std::string id_entry;
    bool want_context;
  };
  const Case cases[] = {
      {"an id that is no text", R"({"id":5})", false},
      {"no object", R"(["abc"])", false},
      {"an id without market entry or chart", R"({"id":"zzz"})", false},
      {"an id with a chart", R"({"id":"abc"})", true},
  };
  // An empty chart is enough for a context, so the last case succeeds without a market entry,
  // while the id zzz leads to neither.
  cache("cg:chart:abc", R"({"prices":[]})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache("cg:id:ABC", c.id_entry);
    const auto in = load();
    EXPECT_EQ(in.cg.has_value(), c.want_context);
    EXPECT_EQ(in.cg_missing, !c.want_context);
  }
}

TEST_F(MetricSeries, StoredTextThatIsNotJsonFailsTheLoad) {
  cache("cg:id:ABC", R"({"id":"abc"})");
  // Written by SQL because the helper would reject the cut-off text while parsing it. The id entry
  // above is needed for the load to reach this key.
  db().exec("INSERT INTO cg_cache(key,fetched_ms,json) VALUES ('cg:markets:abc',0,'{\"id\":')");
  const auto in = load_metric_series(conn(), types::spot_symbol_for_perp("ABCUSDT"), inputs_cursor);
  ASSERT_FALSE(in);
  EXPECT_FALSE(in.error().empty());
}

TEST_F(MetricSeries, AFailingReadFailsTheLoad) {
  db().exec("DROP TABLE funding_history");
  const auto in = load_metric_series(conn(), types::spot_symbol_for_perp("ABCUSDT"), inputs_cursor);
  ASSERT_FALSE(in);
  // The message has to name the table, so a failed read can be told from a coin without
  // settlements.
  EXPECT_NE(in.error().find("funding_history"), std::string::npos) << in.error();
}

TEST_F(MetricSeries, ShorterHistoriesGiveShorterLists) {
  std::vector<db::FuturesDataRow> hours;
  for (int i = 1; i <= 10; ++i) {
    // Stored newest first, yet the loaded list must start with the oldest hour, ten hours back.
    hours.push_back({.ts = inputs_cursor - i * inputs_hour, .v1 = static_cast<double>(i)});
  }
  ASSERT_TRUE(db::store_futures_data(conn(), "ABCUSDT", "oi_1h", hours));
  ASSERT_TRUE(db::store_futures_data(conn(), "ABCUSDT", "glsr_1h", hours));
  std::vector<db::DailyCandle> days;
  for (int i = 1; i <= 3; ++i) {
    // Twelve hours before the noon cursor is UTC midnight, so these are the opens of the three
    // full days before. The highest high, 30, belongs to the oldest.
    days.push_back({.open_time = inputs_cursor - 12 * inputs_hour - i * 86'400'000LL, .h = 10.0 * i, .qv = 100.0 * i});
  }
  ASSERT_TRUE(db::store_1d_candles(conn(), "ABCUSDT", "binance_1d", days));
  const auto in = load();
  EXPECT_EQ(in.oi_1h.size(), 10u);
  EXPECT_EQ(in.oi_1h.front().ts, inputs_cursor - 10 * inputs_hour);
  EXPECT_EQ(in.glsr_1h.size(), 10u);
  EXPECT_EQ(in.futures_daily_qv, (std::vector<double>{100, 200, 300}));  // newest first
  EXPECT_EQ(in.ath_daily_high, 30);
}

TEST_F(MetricSeries, FiveMinuteStatisticsAndHighs) {
  // The row stamped at the cursor is passed over for the one five minutes earlier. Its empty
  // second value stays empty and is not filled with 42 from the older row.
  ASSERT_TRUE(db::store_futures_data(conn(), "ABCUSDT", "oi_5m",
                                     std::vector<db::FuturesDataRow>{{inputs_cursor - 600'000, 5e6, 42},
                                                                     {inputs_cursor - 300'000, 6e6, std::nullopt},
                                                                     {inputs_cursor, 7e6, 1}}));
  ASSERT_TRUE(db::store_futures_data(conn(), "ABCUSDT", "taker_5m",
                                     std::vector<db::FuturesDataRow>{{inputs_cursor - 300'000, 1.3, std::nullopt}}));
  // The candles open at today's midnight, an hour before it, and at the cursor. Only the first
  // counts for today's high; the earlier one reached 100 and the running one 501.
  ASSERT_TRUE(db::store_1m_candles(conn(), "ABCUSDT", "binance",
                                   std::vector<Candle>{inputs_minute_at(inputs_cursor - 12 * inputs_hour, 80),
                                                       inputs_minute_at(inputs_cursor - 13 * inputs_hour, 99),
                                                       inputs_minute_at(inputs_cursor, 500)}));
  const auto in = load();
  EXPECT_EQ(in.oi_5m, (db::FuturesDataRow{inputs_cursor - 300'000, 6e6, std::nullopt}));
  EXPECT_EQ(in.taker_5m, (TimedValue{inputs_cursor - 300'000, 1.3}));
  EXPECT_FALSE(in.glsr_5m);
  EXPECT_EQ(in.today_high, 81);  // since the UTC midnight, the minute still open at the cursor left out
  // Oldest first. Hours without a candle add no entry, and the minute still open at the cursor
  // gives no close.
  EXPECT_EQ(in.hourly_closes, (std::vector<double>{99, 80}));
}

}  // namespace
}  // namespace kestrune::bt
