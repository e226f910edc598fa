/*
 * Checks the helpers that cut candles, points and stored events to a time range and derive series,
 * context rows and trade windows from them. Each test builds its input by hand, mostly as offsets
 * from one fixed instant, so expected values follow from simple arithmetic. Candle, point and
 * event ranges include their start and leave out their end, while the unlock context includes both
 * edges.
 */
#include "analyzer/series_slices.hpp"

#include <cmath>

#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

namespace json = boost::json;
using types::day_ms;
using types::hour_ms;
using types::minute_ms;
// A whole multiple of day_ms, so midnight UTC. The unlock test repeats this number as text and in
// its expected JSON, so those must change with it.
constexpr std::int64_t slice_t0 = 1'734'134'400'000;

Kline minute(std::int64_t open_time, double quote, double taker_buy_quote) {
  return Kline{.open_time = open_time, .quote_volume = quote, .taker_buy_quote = taker_buy_quote};
}

TEST(MinuteCvd, RunningSumPerMinute) {
  // 28 of 30 minutes: the two gaps repeat the sum before them.
  std::vector<Kline> k;
  for (int i = 0; i < 30; ++i)
    if (i != 10 && i != 11) k.push_back(minute(slice_t0 + i * minute_ms, 1, 1));
  const auto series = minute_cvd_series(k, slice_t0, slice_t0 + 30 * minute_ms);
  ASSERT_EQ(series.size(), 30u);
  // A minute adds twice its taker buy volume less its quote volume, here 2 * 1 - 1 = 1, so ten
  // candles give 10.
  EXPECT_EQ(series[9], 10);
  EXPECT_EQ(series[10], 10);
  EXPECT_EQ(series[11], 10);
  EXPECT_EQ(series[29], 28);
  // Each value is the rounded running sum, not a sum of rounded deltas.
  const std::vector<Kline> small = {minute(slice_t0, 0, 0.002), minute(slice_t0 + minute_ms, 0, 0.002)};
  // Each candle adds 0.004: the sums 0.004 and 0.008 round to 0 and 0.01, while rounded deltas
  // would stay at 0.
  EXPECT_EQ(minute_cvd_series(small, slice_t0, slice_t0 + 2 * minute_ms), (std::vector<double>{0, 0.01}));
  // Candles outside the range do not count; an empty range has no values.
  const std::vector<Kline> around = {minute(slice_t0 - minute_ms, 0, 5), minute(slice_t0, 0, 1), minute(slice_t0 + minute_ms, 0, 7)};
  EXPECT_EQ(minute_cvd_series(around, slice_t0, slice_t0 + minute_ms), (std::vector<double>{2}));
  EXPECT_TRUE(minute_cvd_series(around, slice_t0, slice_t0).empty());
}

TEST(SeriesCuts, HalfOpenRanges) {
  const std::vector<Kline> k = {minute(slice_t0, 1, 0), minute(slice_t0 + minute_ms, 2, 0), minute(slice_t0 + 2 * minute_ms, 3, 0)};
  // Starting 1 ms late drops the first candle, and the third opens exactly at the end, so just the
  // middle one is left.
  const auto cut = klines_in_range(k, slice_t0 + 1, slice_t0 + 2 * minute_ms);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].quote_volume, 2);
  EXPECT_EQ(klines_in_range(k, slice_t0, slice_t0 + 3 * minute_ms).size(), 3u);
  // A start after the end gives an empty cut.
  EXPECT_TRUE(klines_in_range(k, slice_t0 + 3 * minute_ms, slice_t0).empty());

  const std::vector<FuturesDataPoint> points = {{slice_t0, 1, {}}, {slice_t0 + 5 * minute_ms, 2, {}}, {slice_t0 + 10 * minute_ms, 3, {}}};
  EXPECT_EQ(point_values_in_range(points, slice_t0, slice_t0 + 10 * minute_ms), (std::vector<double>{1, 2}));

  // An hour bar counts once it has closed: opened exactly 60 minutes before t, not 59.
  const std::vector<Kline> hourly = {Kline{.open_time = slice_t0 - hour_ms, .close = 1},
                                     Kline{.open_time = slice_t0 - 59 * minute_ms, .close = 2}};
  const auto closed = hours_closed_by(hourly, slice_t0);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].close, 1);
}

TEST(StoredEvents, TimesThatDoNotReadCountAsZero) {
  const auto events = parse_stored_json(std::vector<std::string>{
      R"({"ts":5,"k":"a"})", "not json", R"({"ts":"7","k":"text"})", R"({"ts":9.5})", R"([1])", R"({"ts":20})"});
  // Text that does not parse is dropped, but the array [1] is valid JSON and stays, so five of six
  // remain.
  ASSERT_EQ(events.size(), 5u);
  const auto before = events_before(events, 10);
  ASSERT_EQ(before.size(), 4u);
  // The results point into events, which must outlive them.
  EXPECT_EQ(before[0], &events[0]);
  EXPECT_EQ(before[1], &events[1]);  // "ts" as text: time 0
  // The bound is strict: even events whose time reads as 0 are not before 0.
  EXPECT_TRUE(events_before(events, 0).empty());

  const auto signals = parse_stored_json(std::vector<std::string>{R"({"t":1})", R"({"t":"2"})", R"({"t":3})",
                                                                  R"({"t":4})", R"({"x":2})"});
  // Keeps 1 and 3. The text "2" and the missing time read as 0, below the start, and 4 sits on the
  // excluded end.
  const auto kept = events_in_time_range(signals, 1, 4);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].at("t"), 3);
}

TEST(UnlockContext, SevenDaysInclusiveForTheSymbol) {
  const std::int64_t t = slice_t0;
  // The rows probe both edges by 1 ms, another symbol, a time given as text and an element that is
  // not an object.
  const auto list = json::value_from(std::vector<json::value>{
      json::object{{"symbol", "ABCUSDT"}, {"ts", t + 7 * day_ms}, {"name", "team"}, {"coin", "ABC"}, {"tokens", 5},
                   {"usd", 1.5}, {"pct_circ", 0.2}, {"insider_pct", 0.1}, {"extra", 1}},
      json::object{{"symbol", "ABCUSDT"}, {"ts", t - 1}},
      json::object{{"symbol", "ABCUSDT"}, {"ts", t + 7 * day_ms + 1}},
      json::object{{"symbol", "XYZUSDT"}, {"ts", t}},
      json::object{{"symbol", "ABCUSDT"}, {"ts", t}, {"name", "seed"}},
      json::object{{"symbol", "ABCUSDT"}, {"ts", "1734134400000"}},
      json::value("ABCUSDT"),
  });
  const auto got = collect_unlock_context(list.as_array(), "ABCUSDT", t);
  // Rows keep the list's order, not time order. Absent fields become null, and symbol and extra
  // are left out.
  EXPECT_EQ(got, json::parse(R"([
      {"coin":"ABC","insider_pct":0.1,"name":"team","pct_circ":0.2,"tokens":5,"ts":1734739200000,"usd":1.5},
      {"coin":null,"insider_pct":null,"name":"seed","pct_circ":null,"tokens":null,"ts":1734134400000,"usd":null}])"));
  // Written in byte order of the keys.
  std::vector<std::string> keys;
  // Boost.JSON compares objects without regard to member order, so the order needs its own check.
  for (const auto& member : got.at(0).as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"coin", "insider_pct", "name", "pct_circ", "tokens", "ts", "usd"}));
}

TEST(TradeWindows, LeadInMustFitTheHorizon) {
  const std::int64_t now = slice_t0;
  const std::int64_t oldest = now - 47 * hour_ms;
  // The move starts 40 minutes after the oldest time, so its lead-in shrinks from 60 minutes to
  // 40. The second item has just 20 minutes, under the 30 it needs.
  const Move move{.start = now - 46 * hour_ms - 20 * minute_ms, .end = now - 46 * hour_ms, .peak = now - 45 * hour_ms};
  const std::vector<WindowItem> items = {
      {move.start, move},                                  // its hour of lead-in is cut at the oldest time
      {now - 46 * hour_ms - 40 * minute_ms, std::nullopt},  // its 30-minute lead-in would start too early
      {now - 2 * hour_ms, std::nullopt},
  };
  const auto got = trade_windows(items, oldest);
  // Items without a window keep their slot, so results line up with items by index.
  ASSERT_EQ(got.size(), 3u);
  // A move's window ends six minutes after its end, not its peak.
  EXPECT_EQ(got[0], (TradeWindow{oldest, move.end + 6 * minute_ms}));
  EXPECT_EQ(got[1], std::nullopt);
  EXPECT_EQ(got[2], (TradeWindow{now - 3 * hour_ms, now - 2 * hour_ms}));
}

TEST(RoundTo, HalvesAwayFromZero) {
  // 0.125 is exact in binary, so this is a true tie; rounding halves to even would give 0.12.
  EXPECT_EQ(round_to(0.125, 2), 0.13);
  EXPECT_EQ(round_to(-0.125, 2), -0.13);
  EXPECT_EQ(round_to(2.5, 0), 3);
  // NaN never equals itself, so it needs isnan here.
  EXPECT_TRUE(std::isnan(round_to(std::nan(""), 2)));
}

}  // namespace
}  // namespace kestrune::analyzer
