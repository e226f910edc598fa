/*
 * Checks how a snapshot of market figures is put together for one moment, the cursor. Each test
 * fills a SnapshotInputs in memory, usually from live_inputs with a few fields changed, and passes
 * it to build_snapshot. The result is checked on three sides that must agree: the values, a note
 * per field giving its quality and source, and the warnings about what is unavailable. Many cases
 * sit on an age limit and one millisecond past it, because stale input has to count as absent. One
 * test carries the result on into the metrics panel.
 */
#include "bt/snapshot/build_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "bt/metrics/metrics_panel.hpp"

namespace kestrune::bt {
namespace {

// In milliseconds, like the other times here.
constexpr std::int64_t build_hour = 3'600'000;
// 2024-03-01 22:13:20 UTC.
constexpr std::int64_t build_cursor = 1'709'331'200'000;

// Both markets live up to the cursor, nothing else stored.
SnapshotInputs live_inputs() {
  // Spot rises 10% and futures 5% over the day, and their volumes differ, so a value shows which
  // market it came from. An end at the cursor makes both as fresh as possible.
  SnapshotInputs in{.cursor = build_cursor, .multiplier = 1};
  in.spot_24h = {.count = 1440, .first_open = 100, .last_close = 110, .end_ms = build_cursor, .qv_sum = 5e6,
                 .volume_5 = 10, .taker_buy_5 = 6};
  in.futures_24h = {.count = 1440, .first_open = 1000, .last_close = 1050, .end_ms = build_cursor, .qv_sum = 2e7,
                    .volume_5 = 10, .taker_buy_5 = 6};
  return in;
}

// Rates are given oldest first and the last one lands on the newest time. Three rates every 4h
// fall at newest - 8h, newest - 4h and newest. The index is made signed before it is multiplied,
// so the offset is computed in signed arithmetic.
std::vector<db::FundingSettlement> settlements(std::int64_t newest, std::int64_t every_ms, std::vector<double> rates) {
  std::vector<db::FundingSettlement> out;
  for (std::size_t i = 0; i < rates.size(); ++i) {
    out.push_back({newest - static_cast<std::int64_t>(rates.size() - 1 - i) * every_ms, rates[i]});
  }
  return out;
}

// A field without a note makes at() throw, which fails the test. The returned reference points
// into the result, so the result must be kept in a variable while the note is used.
const QualityNote& note_of(const SnapshotResult& result, const std::string& field) {
  return result.notes.at(field);
}

// Matches the complete warning, not a part of it.
bool warned(const SnapshotResult& result, std::string_view text) {
  return std::find(result.warnings.begin(), result.warnings.end(), text) != result.warnings.end();
}

// The hour itself still counts as live. One millisecond more and the price falls back to futures,
// divided by the multiplier: 1050 / 1000 = 1.05.
TEST(SnapshotPrice, SpotStaysLiveForAnHour) {
  struct Case {
    const char* name;
    std::int64_t spot_age_ms;
    double want_price;
    std::string want_note;
    std::optional<double> want_spot_volume;
  };
  const Case cases[] = {
      {"the last spot minute closed an hour ago", build_hour, 110, "Spot 1m close at the cursor", 5e6},
      {"a millisecond more: futures over the multiplier", build_hour + 1, 1.05,
       "Futures 1m close at the cursor (no spot market)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = live_inputs();
    // With a multiplier of 1 a forgotten division would go unnoticed; 1000 makes it obvious.
    in.multiplier = 1000;
    in.spot_24h.end_ms = build_cursor - c.spot_age_ms;
    const auto result = build_snapshot(in);
    EXPECT_DOUBLE_EQ(result.data.price.value_or(0), c.want_price);
    EXPECT_EQ(note_of(result, "price"), (QualityNote{Quality::exact, c.want_note}));
    // A stale spot market loses its volume along with its price, while the futures volume is
    // unaffected.
    EXPECT_EQ(result.data.spot_volume_usd, c.want_spot_volume);
    EXPECT_EQ(result.data.futures_volume_usd, 2e7);
  }
}

TEST(SnapshotPrice, AFuturesOnlyCoin) {
  auto in = live_inputs();
  // An empty summary stands for a coin without a spot market.
  in.spot_24h = {};
  const auto result = build_snapshot(in);
  EXPECT_EQ(note_of(result, "price_change_pct_24h"),
            (QualityNote{Quality::derived, "Futures close vs the open 24h earlier (no spot market)"}));
  // From 1000 to 1050, where spot would have given 10.
  EXPECT_DOUBLE_EQ(*result.data.price_change_pct_24h, 5);
  EXPECT_EQ(note_of(result, "spot_volume_usd"), (QualityNote{Quality::missing, "no spot market / no spot data"}));
  EXPECT_EQ(result.warnings.front(), "Spot ticker unavailable");
}

TEST(SnapshotPrice, NoMarketAtAll) {
  const auto result = build_snapshot(SnapshotInputs{.cursor = build_cursor});
  EXPECT_FALSE(result.data.price);
  EXPECT_EQ(note_of(result, "price"), (QualityNote{Quality::missing, "no price data at the cursor"}));
  EXPECT_EQ(note_of(result, "price_change_pct_24h"), (QualityNote{Quality::missing, "no price data at the cursor"}));
  // The order is part of the check: spot, futures, then funding. Later warnings are left out so
  // that other fields can change theirs.
  const std::vector<std::string> first_warnings(result.warnings.begin(), result.warnings.begin() + 3);
  EXPECT_EQ(first_warnings, (std::vector<std::string>{"Spot ticker unavailable",
                                                      "Futures ticker unavailable (may not have derivatives)",
                                                      "Funding rate unavailable"}));
}

// The 8h rate is in percent and funding_rate is the plain fraction, so 0.01 and 0.0001 are the
// same rate. Premium closes are weighted by position, later ones more: (1 * 0.0001 + 2 * 0.0004) /
// 3 = 0.0003. The distance to the interest of 0.0001 is small enough to be closed entirely, which
// leaves 0.0001.
TEST(SnapshotFunding, Table) {
  // The factor is 8 / 4 = 2. It applies to the quoted last settled rate as well, so 0.0001 is told
  // as +0.0200%.
  const std::string four_hour_suffix =
      " This coin settles every 4h, so the rate is normalised to an 8h-equivalent (x2)";
  struct Case {
    const char* name;
    std::vector<db::FundingSettlement> funding;
    std::vector<double> premium;
    std::optional<double> want_rate_8h;
    std::optional<double> want_funding_rate;
    std::optional<double> want_interval;
    Quality want_q;
    std::string want_note;
  };
  // The interval comes from the spacing of the settlements, so a single one gives none and its
  // rate stays as it is. The case past 72h shows that premium minutes alone are not enough for a
  // rate, though the interval is still reported from the two old settlements.
  const Case cases[] = {
      {"premium closes 0.0001 and 0.0004 on 8h: P = 0.0003, pulled to the 0.0001 interest",
       settlements(build_cursor - build_hour, 8 * build_hour, {0.0002, 0.0001}),
       {0.0001, 0.0004},
       0.01,
       0.0001,
       8,
       Quality::derived,
       "Predicted funding rate for the next settlement, rebuilt from 2 premium-index minutes with Binance's formula "
       "(the tool shows this live prediction). Last settled rate was +0.0100%."},
      {"a 4h coin: factor 2 and an interest of 0.00005",
       settlements(build_cursor - build_hour, 4 * build_hour, {0.0001, 0.0001, 0.0001}),
       {0, 0, 0},
       0.01,
       0.0001,
       4,
       Quality::derived,
       "Predicted funding rate for the next settlement, rebuilt from 3 premium-index minutes with Binance's formula "
       "(the tool shows this live prediction). Last settled rate was +0.0200%." + four_hour_suffix},
      {"without premium minutes the settled rate stands, normalised",
       settlements(build_cursor - build_hour, 4 * build_hour, {0.0001, 0.0003}),
       {},
       0.06,
       0.0006,
       4,
       Quality::approx,
       "Premium-index history unavailable, so this is the LAST SETTLED rate, not the predicted rate the tool shows." +
           four_hour_suffix},
      {"one settlement: factor 1, no interval, no suffix",
       settlements(build_cursor - build_hour, 4 * build_hour, {0.0003}),
       {},
       0.03,
       0.0003,
       std::nullopt,
       Quality::approx,
       "Premium-index history unavailable, so this is the LAST SETTLED rate, not the predicted rate the tool shows."},
      {"the newest settlement 72h and 1 ms back gives no rate",
       settlements(build_cursor - 72 * build_hour - 1, 8 * build_hour, {0.0003, -0.0003}),
       {0.0001},
       std::nullopt,
       std::nullopt,
       8,
       Quality::missing,
       "no funding settlement before the cursor"},
      {"72h exactly still does",
       settlements(build_cursor - 72 * build_hour, 8 * build_hour, {0.0003, 0.0001}),
       {},
       0.01,
       0.0001,
       8,
       Quality::approx,
       "Premium-index history unavailable, so this is the LAST SETTLED rate, not the predicted rate the tool shows."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = live_inputs();
    in.funding = c.funding;
    in.premium = c.premium;
    const auto result = build_snapshot(in);
    // Fatal, because the lines below dereference the values on the strength of it.
    ASSERT_EQ(result.data.funding_rate_8h.has_value(), c.want_rate_8h.has_value());
    if (c.want_rate_8h) {
      EXPECT_NEAR(*result.data.funding_rate_8h, *c.want_rate_8h, 1e-12);
      // The hourly rate is an eighth of the normalised one, also for a coin that settles every 4h.
      EXPECT_NEAR(*result.data.funding_rate_1h, *c.want_rate_8h * 0.125, 1e-12);
      EXPECT_NEAR(*result.funding_rate, *c.want_funding_rate, 1e-12);
    }
    EXPECT_EQ(result.data.funding_interval_hours, c.want_interval);
    EXPECT_EQ(note_of(result, "funding_rate_8h"), (QualityNote{c.want_q, c.want_note}));
    // The warning appears exactly when there is no rate; an approximate one doesn't raise it.
    EXPECT_EQ(warned(result, "Funding rate unavailable"), !c.want_rate_8h);
  }
}

// The average leaves out the newest settlement, so that the newest can be compared with it. For
// -0.0002, -0.0004 and 0.0003 it is the mean of the first two, -0.03%, and the positive latest
// rate is a flip.
TEST(SnapshotFunding, AverageAndFlip) {
  struct Case {
    const char* name;
    std::vector<db::FundingSettlement> funding;
    std::optional<double> want_average;
    std::optional<std::string> want_flip;
  };
  // The size limit is inclusive: a latest rate of -0.0001, exactly 0.01% in size, flips, while
  // 0.00009 does not. The last case is 100 hours old, too old for a current rate, yet average and
  // flip are still given.
  const Case cases[] = {
      {"one settlement has no average", settlements(build_cursor, 8 * build_hour, {0.0001}), std::nullopt,
       std::nullopt},
      {"negative week, positive now", settlements(build_cursor, 8 * build_hour, {-0.0002, -0.0004, 0.0003}), -0.03,
       "to_positive"},
      {"positive week, negative now", settlements(build_cursor, 8 * build_hour, {0.0002, -0.0001}), 0.02,
       "to_negative"},
      {"a latest rate below 0.01% flips nothing", settlements(build_cursor, 8 * build_hour, {-0.0002, 0.00009}),
       -0.02, std::nullopt},
      {"computed past the 72-hour limit too",
       settlements(build_cursor - 100 * build_hour, 8 * build_hour, {0.0002, -0.0001}), 0.02, "to_negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = live_inputs();
    in.funding = c.funding;
    const auto result = build_snapshot(in);
    ASSERT_EQ(result.data.funding_avg_7d_pct.has_value(), c.want_average.has_value());
    if (c.want_average) {
      EXPECT_NEAR(*result.data.funding_avg_7d_pct, *c.want_average, 1e-12);
    }
    EXPECT_EQ(result.data.funding_flip, c.want_flip);
    // Having an average and being marked missing exclude each other, so value and note can't drift
    // apart.
    EXPECT_EQ(note_of(result, "funding_avg_7d_pct").q, c.want_average ? Quality::derived : Quality::missing);
  }
}

// 25 minutes are 1,500,000 ms, and that age is still accepted.
TEST(SnapshotStatistics, OpenInterestIsFreshFor25Minutes) {
  for (const auto [age, fresh] : {std::pair{1'500'000LL, true}, std::pair{1'500'001LL, false}}) {
    SCOPED_TRACE(age);
    auto in = live_inputs();
    // The generic columns mean USD in v1 and contracts in v2 for open interest; a stale row must
    // drop both.
    in.oi_5m = db::FuturesDataRow{.ts = build_cursor - age, .v1 = 5e6, .v2 = 1234};
    const auto result = build_snapshot(in);
    EXPECT_EQ(result.data.open_interest_usd, fresh ? std::optional(5e6) : std::nullopt);
    EXPECT_EQ(result.data.open_interest_contracts, fresh ? std::optional(1234.0) : std::nullopt);
    EXPECT_EQ(note_of(result, "open_interest_usd").q, fresh ? Quality::exact : Quality::missing);
    EXPECT_EQ(warned(result, "Open interest unavailable"), !fresh);
  }
}

TEST(SnapshotStatistics, OpenInterestChangeNeedsTheWholeDay) {
  auto in = live_inputs();
  // Rounds the cursor down to the hour, from 22:13:20 to 22:00, which is the hour still open.
  const auto hour = bar_start(build_cursor, build_hour);
  in.oi_5m = db::FuturesDataRow{.ts = build_cursor - 600'000, .v1 = 150};
  for (int i = 0; i < 24; ++i) {
    // The 24 rows start at 22:00 the day before and end with the one for 21:00, the last hour that
    // has ended.
    in.oi_1h.push_back({.ts = hour - 86'400'000 + i * build_hour, .v1 = 100});
  }
  // The five-minute value is the present and the hourly rows are the past: from 100 to 150 is 50%.
  EXPECT_DOUBLE_EQ(build_snapshot(in).data.oi_change_pct_24h.value_or(0), 50);
  // Removes the newest hour and not the one 24h back. The starting value is still there, but 23
  // rows don't make a whole day.
  in.oi_1h.pop_back();
  EXPECT_FALSE(build_snapshot(in).data.oi_change_pct_24h);
}

TEST(SnapshotStatistics, TheHourlyGlobalRatioStandsInForTheFiveMinuteOne) {
  auto in = live_inputs();
  const auto hour = bar_start(build_cursor, build_hour);
  // The last row covers 21:00 to 22:00, the newest hour that has ended. It supplies the current
  // ratio, while all three rows supply the range.
  in.glsr_1h = {{.ts = hour - 3 * build_hour, .v1 = 1.4}, {.ts = hour - 2 * build_hour, .v1 = 0.9},
                {.ts = hour - build_hour, .v1 = 1.1}};
  const auto result = build_snapshot(in);
  EXPECT_EQ(result.data.global_long_short_ratio, 1.1);
  EXPECT_EQ(result.data.global_ratio_24h_min, 0.9);
  EXPECT_EQ(result.data.global_ratio_24h_max, 1.4);
  // 1.1 lies between the low of 0.9 and the high of 1.4, so it is at neither end.
  EXPECT_FALSE(result.data.ratio_extreme);
  EXPECT_EQ(note_of(result, "global_long_short_ratio"),
            (QualityNote{Quality::exact, "Binance 5m long/short series, last fully elapsed period"}));
  // A single stale hour does nothing.
  in.glsr_1h = {{.ts = hour - 3 * build_hour, .v1 = 1.4}};
  EXPECT_FALSE(build_snapshot(in).data.global_long_short_ratio);
}

TEST(SnapshotStatistics, TheFiveMinuteRatioAtItsDaysLow) {
  auto in = live_inputs();
  const auto hour = bar_start(build_cursor, build_hour);
  // Started five minutes before the cursor, so its period has just ended and may be used.
  in.glsr_5m = TimedValue{.ts = build_cursor - 300'000, .v1 = 0.8};
  in.glsr_1h = {{.ts = hour - build_hour, .v1 = 1.1}};
  const auto result = build_snapshot(in);
  // The current value takes part in the day's range. The hourly row alone would put the low at
  // 1.1; with 0.8 included the value is its own minimum and is marked "low".
  EXPECT_EQ(result.data.global_ratio_24h_min, 0.8);
  EXPECT_EQ(result.data.ratio_extreme, "low");
  EXPECT_FALSE(warned(result, "Global long/short ratio unavailable"));
}

// live_inputs has no taker series, so the ratio is worked out from the candles: 6 of 10 units were
// bought, the other 4 sold, and 6 / 4 = 1.5. Hence the derived quality.
TEST(SnapshotStatistics, TakerFlowFromTheMinutesWithoutTheSeries) {
  const auto result = build_snapshot(live_inputs());
  EXPECT_DOUBLE_EQ(result.data.taker_buy_sell_ratio.value_or(0), 1.5);
  EXPECT_EQ(note_of(result, "taker_buy_sell_ratio").q, Quality::derived);
}

// RSI and volatility appear together or not at all. Fifteen closes hold fourteen changes, but the
// expected minimum is one close more.
TEST(SnapshotMomentum, SixteenHourlyClosesAreNeeded) {
  for (const std::size_t closes : {15u, 16u}) {
    SCOPED_TRACE(closes);
    auto in = live_inputs();
    for (std::size_t i = 0; i < closes; ++i) {
      // Repeats 100, 101, 102, so that the series has both gains and losses.
      in.hourly_closes.push_back(100 + static_cast<double>(i % 3));
    }
    const auto result = build_snapshot(in);
    EXPECT_EQ(result.data.rsi_14.has_value(), closes == 16);
    EXPECT_EQ(result.data.realized_vol_24h_pct.has_value(), closes == 16);
    EXPECT_EQ(warned(result, "Klines unavailable (RSI/vol)"), closes == 15);
  }
}

TEST(SnapshotMomentum, WildersRsiAndTheDeviationOfReturns) {
  std::vector<double> rising(20);
  for (std::size_t i = 0; i < rising.size(); ++i) {
    rising[i] = 100 + static_cast<double>(i);
  }
  // Without a single loss the ratio of gain to loss would divide by zero; the answer is the top of
  // the scale.
  EXPECT_EQ(compute_rsi_14(rising), 100);
  // Alternating +1 and -1 from 100: equal average gain and loss give 50.
  std::vector<double> zigzag;
  for (int i = 0; i < 17; ++i) {
    zigzag.push_back(i % 2 == 0 ? 100 : 101);
  }
  // 16 changes: the first 14 average 0.5 up and 0.5 down, then +1 and -1 are smoothed in.
  const double gain = (0 + 13 * ((1 + 13 * 0.5) / 14)) / 14;
  const double loss = (1 + 13 * ((0 + 13 * 0.5) / 14)) / 14;
  EXPECT_NEAR(*compute_rsi_14(zigzag), 100 - 100 / (1 + gain / loss), 1e-9);
  const std::vector<double> flat(30, 5.0);
  // Prices that don't move have a volatility of zero, which is a value and not a missing one.
  EXPECT_EQ(compute_realized_vol(flat), 0);
}

TEST(SnapshotVolumes, DailyListsPairByPosition) {
  auto in = live_inputs();
  in.spot_daily_qv = {1, 2, 3, 4, 5, 6, 7};
  // Two entries shorter than the spot list, so the last two days count with their spot volume
  // alone.
  in.futures_daily_qv = {10, 20, 30, 40, 50};
  // Sums 11, 22, 33, 44, 55, 6, 7: the median of seven is 22.
  EXPECT_EQ(build_snapshot(in).data.weekly_volume_median_usd, 22);
  in.spot_daily_qv = {1, 2};
  in.futures_daily_qv = {};
  // An even count takes the mean of the middle two, and an empty futures list doesn't stop the
  // calculation.
  EXPECT_EQ(build_snapshot(in).data.weekly_volume_median_usd, 1.5);
  // With both lists empty there is no day to take a median of, so the value stays empty and a
  // warning says why.
  in.spot_daily_qv = {};
  const auto none = build_snapshot(in);
  EXPECT_FALSE(none.data.weekly_volume_median_usd);
  EXPECT_TRUE(warned(none, "Weekly volume history unavailable (needed for volume spike check)"));
}

TEST(SnapshotBasis, MarkAgainstIndexWithinTenMinutes) {
  auto in = live_inputs();
  // Ten minutes old to the millisecond, the oldest mark price still accepted. The basis is (101 -
  // 100) / 100, or 1%.
  in.mark = db::PriceClose{.open_time = build_cursor - 600'000, .close = 101};
  in.index = db::PriceClose{.open_time = build_cursor - 60'000, .close = 100};
  auto result = build_snapshot(in);
  EXPECT_DOUBLE_EQ(result.data.basis_pct.value_or(0), 1);
  EXPECT_EQ(result.data.index_price, 100);
  // Both prices are now a millisecond too old, and the note names the pair, not one of them.
  in.index->open_time = build_cursor - 600'001;
  in.mark->open_time = build_cursor - 600'001;
  result = build_snapshot(in);
  EXPECT_FALSE(result.data.basis_pct);
  EXPECT_EQ(note_of(result, "basis_pct"), (QualityNote{Quality::missing, "no mark/index price at the cursor"}));
}

// The stored cap is a day old, so it is moved by the price change since: 2e8 * 2.2 / 2.0 = 2.2e8.
// Dividing by the current price gives a supply of 1e8, the same as at the point itself.
TEST(SnapshotValuation, TheCapFollowsThePriceSinceItsPoint) {
  auto in = live_inputs();
  in.spot_24h.last_close = 2.2;
  in.cg = CgContext{.mcap_point = McapPoint{.time = build_cursor - 86'400'000, .market_cap = 2e8, .price = 2.0}};
  const auto result = build_snapshot(in);
  EXPECT_NEAR(*result.data.market_cap, 2.2e8, 1e-3);
  EXPECT_NEAR(*result.data.circulating_supply, 1e8, 1e-6);
  EXPECT_EQ(note_of(result, "market_cap").q, Quality::approx);
  EXPECT_EQ(note_of(result, "circulating_supply"), (QualityNote{Quality::derived, "Market cap / price at the cursor"}));
  // Follows the figure to the card: the estimated quality must arrive there with the value, so
  // that 220 million isn't shown as exact.
  const auto card = build_metrics_panel(result, 1.0, false);
  EXPECT_EQ(card.rows[0].label, "Market Cap");
  EXPECT_EQ(card.rows[0].value, "$220.00M");
  EXPECT_EQ(card.rows[0].quality, Quality::approx);
}

// With neither market there is no price at the cursor to scale the cap by, so it is taken
// unchanged. The supply needs that price as a divisor and stays empty, even though the point has a
// price of its own.
TEST(SnapshotValuation, APointWithoutAPriceKeepsItsCap) {
  SnapshotInputs in{.cursor = build_cursor, .multiplier = 1};
  in.cg = CgContext{.mcap_point = McapPoint{.time = build_cursor, .market_cap = 2e8, .price = 2.0}};
  const auto result = build_snapshot(in);
  EXPECT_EQ(result.data.market_cap, 2e8);
  EXPECT_FALSE(result.data.circulating_supply);
  EXPECT_EQ(note_of(result, "circulating_supply"), (QualityNote{Quality::missing, "needs market cap and price"}));
}

// A dated high is used only if it was reached by the cursor; a later one would give away the
// future. Otherwise the highest of the available sources wins and is graded approximate, since
// each covers only part of the history.
TEST(SnapshotValuation, AllTimeHigh) {
  struct Case {
    const char* name;
    std::optional<CgContext> cg;
    std::optional<double> daily_high;
    std::optional<double> today_high;
    std::optional<double> want_ath;
    Quality want_q;
  };
  // The second case has 180, 200 and 150 left once the dated 500 is dropped, so 200 wins; in the
  // third, CoinGecko's 260 beats both stored highs.
  const Case cases[] = {
      {"CoinGecko's ATH set before the cursor", CgContext{.ath = 500, .ath_date = build_cursor}, 200, 150, 500,
       Quality::derived},
      {"dated after the cursor it is unused", CgContext{.ath = 500, .ath_date = build_cursor + 1, .max_price = 180},
       200, 150, 200, Quality::approx},
      {"CoinGecko's daily prices count", CgContext{.max_price = 260}, 200, 150, 260, Quality::approx},
      {"without CoinGecko, today's high alone", std::nullopt, std::nullopt, 150, 150, Quality::approx},
      {"no history", std::nullopt, std::nullopt, std::nullopt, std::nullopt, Quality::missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = live_inputs();
    in.cg = c.cg;
    // The flag for missing data has to match the empty context, as the warning checked below
    // depends on it.
    in.cg_missing = !c.cg;
    in.ath_daily_high = c.daily_high;
    in.today_high = c.today_high;
    const auto result = build_snapshot(in);
    EXPECT_EQ(result.data.ath, c.want_ath);
    EXPECT_EQ(note_of(result, "ath").q, c.want_q);
    // The distance from the high is only as good as the high itself, so both fields carry the same
    // note.
    EXPECT_EQ(note_of(result, "ath_change_pct"), note_of(result, "ath"));
    EXPECT_EQ(result.data.ath_change_pct.has_value(), c.want_ath.has_value());
    EXPECT_EQ(warned(result, "CoinGecko: no data"), !c.cg);
  }
}

// Today's valuation per unit of price is 2.2e9 / 220 = 1e7. At the cursor's price of 110 that
// gives 1.1e9. Using the maximum supply of 2e7 instead would give twice as much.
TEST(SnapshotValuation, FdvScalesTodaysRatioToTheCursor) {
  auto in = live_inputs();
  in.cg = CgContext{.current_price = 220, .fdv = 2.2e9, .total_supply = 1e7, .max_supply = 2e7};
  const auto result = build_snapshot(in);
  EXPECT_NEAR(*result.data.fdv, 1.1e9, 1e-3);
  EXPECT_EQ(result.data.max_supply, 2e7);
  EXPECT_EQ(note_of(result, "fdv").q, Quality::approx);
  // Without a market cap the FDV ratio is missing for want of an input.
  EXPECT_EQ(note_of(result, "fdv_mcap_ratio"), (QualityNote{Quality::missing, "an input is missing"}));
}

// Recorded values win over computed ones, field by field. What the recording lacks keeps its
// computed value or its warning, and the ratios are worked out after the merge.
TEST(SnapshotOverlay, ARecordedSnapshotReplacesWhatItHolds) {
  auto in = live_inputs();
  // The price differs from the 110 that the spot candles would give, so the test can tell which
  // one was used.
  Data recorded{.price = 111, .funding_rate_8h = 0.02, .open_interest_usd = 9e6, .market_cap = 5e8};
  // 2024-02-11 22:13:20 UTC, another day at the same time of day.
  in.snapshot = db::Snapshot{.ts = 1'707'689'600'000, .data = recorded};
  const auto result = build_snapshot(in);
  const std::string told = "Recorded snapshot at 22:13:20 UTC: the tool's own value at that moment";
  EXPECT_EQ(result.data.price, 111);
  EXPECT_EQ(note_of(result, "price"), (QualityNote{Quality::exact, told}));
  EXPECT_EQ(note_of(result, "funding_rate_8h"),
            (QualityNote{Quality::exact, told + " (Binance's live predicted rate; the tool treats it as an 8h rate)"}));
  // The recorded rate is in percent; the fraction kept beside the data must follow it, 0.02 / 100.
  EXPECT_DOUBLE_EQ(*result.funding_rate, 0.0002);
  // The recording has no hourly rate and there are no settlements to compute one from, so it is
  // not filled in from the 8h rate.
  EXPECT_FALSE(result.data.funding_rate_1h);
  EXPECT_FALSE(warned(result, "Funding rate unavailable"));
  EXPECT_FALSE(warned(result, "Open interest unavailable"));
  // The recording doesn't hold this ratio, so its warning has to survive while those for funding
  // and open interest go.
  EXPECT_TRUE(warned(result, "Global long/short ratio unavailable"));
  // The ratios come from the final values, graded by their worst input.
  EXPECT_DOUBLE_EQ(*result.data.oi_market_cap_ratio, 1.8);
  EXPECT_EQ(note_of(result, "oi_market_cap_ratio").q, Quality::exact);
  // Three 8h periods a day for a year: 0.02 * 3 * 365 = 21.9%.
  EXPECT_EQ(result.data.annualized_funding_cost_pct, 0.02 * 3 * 365);
  EXPECT_EQ(note_of(result, "annualized_funding_cost_pct"), (QualityNote{Quality::missing, "needs the funding rate"}));
}

// The daily high of 500 would give a distance of its own. Beside a recorded high of 900 that
// distance would be wrong, so it is cleared and not left over from the computed value.
TEST(SnapshotOverlay, ARecordedAthWithoutItsDistanceLeavesNone) {
  auto in = live_inputs();
  in.ath_daily_high = 500;
  in.snapshot = db::Snapshot{.ts = build_cursor, .data = {.ath = 900}};
  const auto result = build_snapshot(in);
  EXPECT_EQ(result.data.ath, 900);
  EXPECT_FALSE(result.data.ath_change_pct);
}

}  // namespace
}  // namespace kestrune::bt
