/*
 * Checks the stateless helpers that alerts are evaluated with: reading parameters, finding the
 * start of a session or bar, averaging funding, measuring an open interest change and finding a
 * footprint imbalance. The tests pass literal inputs and share nothing but constants and one point
 * builder, so their order does not matter. Table rows carry a name or key that is traced, so a
 * failure tells its row.
 */
#include "alerts/alert_checks.hpp"

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "aggregate/flow_state.hpp"

namespace kestrune::alerts {
namespace {

constexpr std::int64_t day_ms = 86400000;
constexpr std::int64_t week_ms = 7 * day_ms;

// A number may come as JSON or as text, but text must parse to its end: 1e3 gives 1000 while 4x
// gives 0. Missing keys and other types give 0 as well, so a caller cannot tell them from a real
// 0.
TEST(AlertParams, NumbersTextsAndMinutes) {
  const auto params = boost::json::parse(
      R"({"n":2.5,"i":-3,"s":"1e3","plus":"+4","bad":"4x","b":true,"nul":null,"o":{},"t":"up"})").as_object();
  struct Case {
    std::string_view key;
    double want;
  };
  const Case cases[] = {{"n", 2.5},    {"i", -3},  {"s", 1000}, {"plus", 4}, {"bad", 0},
                        {"b", 0},      {"nul", 0}, {"o", 0},    {"missing", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(param_num(params, c.key), c.want);
  }
  EXPECT_EQ(param_text(params, "t"), "up");
  EXPECT_EQ(param_text(params, "n"), "");
  EXPECT_EQ(param_text(params, "missing"), "");
  // Fractions are cut toward zero, NaN becomes 0, and a value beyond 64 bits stops at the maximum.
  EXPECT_EQ(whole_minutes(59.9), 59);
  EXPECT_EQ(whole_minutes(-0.5), 0);
  EXPECT_EQ(whole_minutes(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(whole_minutes(1e300), std::numeric_limits<std::int64_t>::max());
}

TEST(AlertBars, SessionsWeeksAndThreeDayBarsStartWhereTheyShould) {
  constexpr std::int64_t ten_utc = 19000 * day_ms + 10 * 3600000;
  EXPECT_EQ(session_start(ten_utc, 0), 19000 * day_ms);
  // At 10:00 an 11:00 session has not begun, so the running one dates from the day before. An
  // offset of minus 23 hours means 01:00, already past, so that session began the same day.
  EXPECT_EQ(session_start(ten_utc, 11 * 3600000), 18999 * day_ms + 11 * 3600000);
  EXPECT_EQ(session_start(ten_utc, -day_ms + 3600000), 19000 * day_ms + 3600000);
  EXPECT_EQ(session_start(-1, 0), -day_ms);
  struct Case {
    std::string_view name;
    std::int64_t now;
    std::int64_t length;
    std::int64_t want;
  };
  // Weeks count from day 4 after the epoch, a Monday, and three-day bars from day 1. Two weeks at
  // day 20 thus start at day 4 + 14 = 18. Times before the anchor round down, not toward zero: -1
  // lies in the week that starts at day 4 - 7 = -3.
  const Case cases[] = {
      {"week_on_day_4", 4 * day_ms + 5, week_ms, 4 * day_ms},
      {"week_before_day_4", 3 * day_ms, week_ms, 4 * day_ms - week_ms},
      {"two_weeks", 20 * day_ms, 2 * week_ms, 18 * day_ms},
      {"negative_week", -1, week_ms, -3 * day_ms},
      {"three_days_on_day_1", day_ms, 3 * day_ms, day_ms},
      {"three_days_negative", -1, 3 * day_ms, -2 * day_ms},
      {"five_minutes_negative", -1, 300000, -300000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(aggregate::bucket_start(c.now, c.length), c.want);
  }
}

TEST(AlertFunding, WeightsByOpenInterestOrTakesTheMean) {
  // 0.0001 per 8 h on a venue with 3 M USD of open interest, 0.0002 per 4 h on one with none.
  const FundingReading weighted[] = {{0.0001, 8, 3000000}, {0.0002, 4, 0}};
  // Rates become percent per 8 hours: 0.0001 * 100 = 0.01. The venue without open interest has no
  // weight.
  EXPECT_NEAR(oi_weighted_funding(weighted).value(), 0.01, 1e-12);
  const FundingReading unweighted[] = {{0.0001, 8, 0}, {0.0002, 4, 0}};
  // Without any weights the plain mean is taken: 0.0002 per 4 h is 0.04 per 8 h, and (0.01 + 0.04)
  // / 2 = 0.025.
  EXPECT_NEAR(oi_weighted_funding(unweighted).value(), 0.025, 1e-12);
  const FundingReading no_interval[] = {{0.0001, 0, 0}, {0.0001, std::numeric_limits<double>::quiet_NaN(), 0}};
  // An interval of 0 or NaN is read as 8 hours.
  EXPECT_NEAR(oi_weighted_funding(no_interval).value(), 0.01, 1e-12);
  EXPECT_FALSE(oi_weighted_funding({}));
}

types::OiPoint oi(std::int64_t ts, types::VenueId venue, double usd) {
  return types::OiPoint{.ts = ts, .exchange = venue, .symbol = "BTCUSDT", .usd = usd, .base = 1};
}

TEST(AlertOpenInterest, ChangeFromThePointsNearestTheWindowStart) {
  constexpr std::int64_t t0 = 1'000'000'000;
  using types::VenueId;
  struct Case {
    std::string_view name;
    std::vector<types::OiPoint> points;
    std::optional<double> change;
  };
  // Venues with a start and a later point are summed: 150 + 250 against 100 + 100 is +100 %. A
  // start point must lie less than 600000 ms from t0, so okx at 900000 ms does not count.
  const Case cases[] = {
      {"nearest_within_reach", {oi(t0 - 599999, VenueId::binance, 100), oi(t0 + 700000, VenueId::binance, 110)}, 10},
      {"one_ms_out_of_reach", {oi(t0 - 600000, VenueId::binance, 100), oi(t0 + 700000, VenueId::binance, 110)},
       std::nullopt},
      // On equal distance the earlier point starts the window.
      {"tie_takes_earlier",
       {oi(t0 - 1000, VenueId::binance, 100), oi(t0 + 1000, VenueId::binance, 200), oi(t0 + 5000, VenueId::binance, 150)},
       50},
      {"no_later_point", {oi(t0, VenueId::binance, 100)}, std::nullopt},
      {"venues_summed",
       {oi(t0, VenueId::binance, 100), oi(t0, VenueId::bybit, 100), oi(t0 + 1, VenueId::binance, 150),
        oi(t0 + 1, VenueId::bybit, 250)},
       100},
      {"venue_without_start_left_out",
       {oi(t0, VenueId::binance, 100), oi(t0 + 1, VenueId::binance, 90), oi(t0 + 900000, VenueId::okx, 5),
        oi(t0 + 900001, VenueId::okx, 50)},
       -10},
      {"none", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto change = oi_change(c.points, t0);
    ASSERT_EQ(change.has_value(), c.change.has_value());
    if (change) {
      EXPECT_NEAR(change->change_pct, *c.change, 1e-9);
    }
  }
}

TEST(AlertImbalance, DiagonalNeighboursThatTraded) {
  using Cells = std::vector<types::FootprintCell>;
  struct Case {
    std::string_view name;
    Cells cells;
    double ratio;
    double min_vol;
    std::optional<Imbalance> want;
  };
  // Cells hold row, sells and buys. Buys are set against the sells one row below, sells against
  // the buys one row above: 6 sold at row 10 against 2 bought at row 11 gives 3. A neighbour
  // volume of 0 yields no imbalance instead of an infinite ratio.
  const Case cases[] = {
      // A ratio of 1 is raised to 1.5: 1.4 : 1 does not count, 1.5 : 1 does.
      {"ratio_raised_below", {{10, 1, 0}, {11, 0, 1.4F}}, 1, 0, std::nullopt},
      {"ratio_raised_at", {{10, 1, 0}, {11, 0, 1.5F}}, 1, 0, Imbalance{true, 1.5F, 1.5F, 1}},
      // The lower neighbour did not trade: row 9 is not row 10's neighbour.
      {"gap_below", {{9, 1, 0}, {11, 0, 5}}, 2, 0, std::nullopt},
      {"sell_against_buys_above", {{10, 6, 0}, {11, 0, 2}}, 2, 0, Imbalance{false, 3, 6, 2}},
      {"under_min_vol", {{10, 1, 0}, {11, 0, 5}}, 2, 6, std::nullopt},
      {"first_level_wins", {{10, 1, 0}, {11, 0, 3}, {12, 0, 9}}, 2, 0, Imbalance{true, 3, 3, 1}},
      {"no_sells_below", {{10, 0, 1}, {11, 0, 5}}, 2, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = first_imbalance(c.cells, c.ratio, c.min_vol);
    ASSERT_EQ(found.has_value(), c.want.has_value());
    if (found) {
      EXPECT_EQ(found->buy, c.want->buy);
      EXPECT_FLOAT_EQ(found->ratio, c.want->ratio);
      EXPECT_FLOAT_EQ(found->volume, c.want->volume);
      EXPECT_FLOAT_EQ(found->neighbour, c.want->neighbour);
    }
  }
}

}  // namespace
}  // namespace kestrune::alerts
