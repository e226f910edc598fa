// The catalogue's numbers from gathered inputs and the reply's shape: the minimum counts of RSI, volatility and
// the weekly median, the supply divisor, basis, open-interest change, divergence, and the rows a TradFi symbol
// leaves out.
#include "stats/metrics.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "adapters/binance/binance_stats.hpp"
#include "stats/stats_reply.hpp"
#include "stats/stress.hpp"

namespace kestrune::stats {
namespace {

constexpr std::int64_t now = 1'700'000'000'000;
constexpr std::int64_t hour = 3'600'000;

// Each change is a gain, so the average loss is 0; RSI must then be 100 and not the result of a
// division by zero.
std::vector<double> rising(std::size_t count) {
  std::vector<double> closes;
  for (std::size_t index = 0; index < count; ++index) {
    closes.push_back(100 + static_cast<double>(index));
  }
  return closes;
}

// Alternating up and down closes, so losses are never zero.
std::vector<double> zigzag(std::size_t count) {
  std::vector<double> closes;
  for (std::size_t index = 0; index < count; ++index) {
    closes.push_back(index % 2 == 0 ? 100 : 102);
  }
  return closes;
}

// RSI needs 14 changes and so 15 closes; volatility needs 26 closes. Each limit is tried with one
// close too few and with just enough.
TEST(StatsMetrics, CountsBelowWhichValuesAreAbsent) {
  EXPECT_FALSE(wilder_rsi(zigzag(14)));
  EXPECT_TRUE(wilder_rsi(zigzag(15)));
  EXPECT_EQ(wilder_rsi(rising(40)), 100.0);
  EXPECT_FALSE(realised_vol(zigzag(25)));
  ASSERT_TRUE(realised_vol(zigzag(26)));
  // 24 returns of alternating ±ln(1.02): their sample deviation is ln(1.02) × sqrt(24 / 23).
  EXPECT_NEAR(*realised_vol(zigzag(26)), std::log(1.02) * std::sqrt(24.0 / 23.0) * 93.59487165438073 * 100, 1e-9);
  // A zero close makes a return that is no number, and so the value.
  auto with_zero = zigzag(26);
  // The logarithm of a return into or out of 0 is infinite. The optional is still filled, with a
  // value that is not finite; metric_row is what turns such a value into null.
  with_zero[20] = 0;
  EXPECT_FALSE(std::isfinite(*realised_vol(with_zero)));
}

TEST(StatsMetrics, WilderAveragesSmoothAfterTheFirstFourteen) {
  // 14 flat changes, then one gain of 14: gain average 1, loss average 0 -> 100; then a loss of 13 gives
  // gain 13/14, loss 13/14 -> 50.
  std::vector<double> closes(15, 100);
  closes.push_back(114);
  // Each new average is (old × 13 + change) / 14. The gain of 14 made the average gain (0 × 13 +
  // 14) / 14 = 1, and this close brings it to 13 / 14, the same as the average loss of 13 / 14.
  // Equal averages give 100 - 100 / 2 = 50.
  closes.push_back(101);
  EXPECT_NEAR(*wilder_rsi(closes), 50, 1e-9);
}

// No values give 0 and not an absent result, so a caller that has to tell the two apart must check
// the count itself. An even count takes the mean of the middle pair, (2 + 3) / 2 = 2.5, and values
// that are not finite are dropped first.
TEST(StatsMetrics, MedianOfFiniteValues) {
  EXPECT_EQ(median_finite({}), 0);
  EXPECT_EQ(median_finite({3, 1, 2}), 2);
  EXPECT_EQ(median_finite({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(median_finite({std::nan(""), 5, INFINITY}), 5);
}

// The parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
StatsInputs inputs_with(void (*set)(StatsInputs&)) {
  StatsInputs inputs{.symbol = "BTCUSDT", .base = "BTC"};
  set(inputs);
  return inputs;
}

TEST(StatsMetrics, WeeklyMedianNeedsThreeVolumes) {
  auto two = inputs_with([](StatsInputs& in) {
    in.binance.daily_volumes = {1, 2};
    in.binance.ticker = adapters::StatsTicker{.quote_volume = 4};
  });
  EXPECT_FALSE(compute_metrics(two, now).wk_med);
  EXPECT_FALSE(compute_metrics(two, now).vol_ratio);
  auto three = two;
  // The 0 counts towards the three volumes needed and takes part in the median: 0, 1, 2 gives 1.
  // The ratio is the ticker's volume over it, 4 / 1 = 4.
  three.binance.daily_volumes = {1, 0, 2};  // an unreadable volume arrives as 0
  EXPECT_EQ(compute_metrics(three, now).wk_med, 1.0);
  EXPECT_EQ(compute_metrics(three, now).vol_ratio, 4.0);
}

// Supply is the circulating share in percent: 500 of 1000 is 50, 500 of 2000 is 25. The total
// stands in for a null maximum, but a maximum of 0 is taken as given and leaves no value.
TEST(StatsMetrics, SupplyDivisorAndRatiosFromCoinGecko) {
  struct Case {
    std::string_view name;
    std::string_view market;
    std::optional<double> supply;
  };
  const Case cases[] = {
      {"max_null_uses_total", R"({"circulating_supply":500,"max_supply":null,"total_supply":1000})", 50},
      {"max_zero_gives_none", R"({"circulating_supply":500,"max_supply":0,"total_supply":1000})", std::nullopt},
      {"max_first", R"({"circulating_supply":500,"max_supply":2000,"total_supply":1000})", 25},
      {"text_numbers_do_not_count", R"({"circulating_supply":"500","total_supply":1000})", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StatsInputs inputs{.symbol = "BTCUSDT", .base = "BTC", .cg_market = boost::json::parse(test.market)};
    EXPECT_EQ(compute_metrics(inputs, now).supply, test.supply);
  }
  // 1500 / 1000 gives the plain ratio 1.5, whereas open interest is a percentage of the market
  // cap: 50 / 1000 × 100 = 5.
  StatsInputs inputs{.symbol = "BTCUSDT",
                     .base = "BTC",
                     .cg_market = boost::json::parse(R"({"market_cap":1000,"fully_diluted_valuation":1500})"),
                     .oi_now_usd = 50};
  const auto values = compute_metrics(inputs, now);
  EXPECT_EQ(values.fdv_mcap, 1.5);
  EXPECT_EQ(values.oi_mcap, 5.0);
  EXPECT_EQ(values.oi, 50.0);
}

TEST(StatsMetrics, TickerAndPremiumIndex) {
  auto premium_only = inputs_with([](StatsInputs& in) {
    in.binance.premium = adapters::StatsPremium{.mark = 101, .index = 0, .funding_rate = 0.0001};
  });
  const auto values = compute_metrics(premium_only, now);
  // The price comes from the ticker alone; the mark of 101 does not replace it.
  EXPECT_EQ(values.price, 0);
  EXPECT_FALSE(values.chg24);
  EXPECT_FALSE(values.basis);
  ASSERT_TRUE(values.funding8);
  // 0.0001 is 0.01 percent. No funding interval is set, so three settlements a day apply: 0.01 × 3
  // × 365 = 10.95.
  EXPECT_NEAR(*values.funding8, 0.01, 1e-12);
  EXPECT_NEAR(*values.funding_ann, 10.95, 1e-9);
  premium_only.binance.premium->index = 100;
  EXPECT_NEAR(*compute_metrics(premium_only, now).basis, 1, 1e-9);
}

// From the premium index answer as Binance sends it: a basis only when both prices read above 0, and without
// one neither its stress component nor its note.
TEST(StatsMetrics, BasisNeedsAPositiveMarkAndIndex) {
  struct Case {
    std::string_view name;
    std::string_view premium;
    std::optional<double> basis;
  } const cases[] = {
      {"both positive", R"({"markPrice":"101","indexPrice":"100"})", 1},
      {"mark 0", R"({"markPrice":"0","indexPrice":"100"})", std::nullopt},
      {"mark text", R"({"markPrice":"n/a","indexPrice":"100"})", std::nullopt},
      {"mark negative", R"({"markPrice":"-5","indexPrice":"100"})", std::nullopt},
      {"index 0", R"({"markPrice":"101","indexPrice":"0"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    adapters::StatsAnswers answers;
    // Slots hold either an answer or an error, and read_binance_stats tells them apart by
    // position, with the premium index at 1. Filling the rest with errors leaves the other inputs
    // absent.
    answers.fill(std::unexpected(std::string("not asked")));
    answers[1] = boost::json::parse(c.premium);
    StatsInputs inputs{.symbol = "BTCUSDT", .base = "BTC"};
    inputs.binance = adapters::read_binance_stats(answers, "BTCUSDT");
    const auto values = compute_metrics(inputs, now);
    // An assertion and not an expectation, because the value is dereferenced below when one is
    // expected.
    ASSERT_EQ(values.basis.has_value(), c.basis.has_value());
    if (c.basis) {
      EXPECT_NEAR(*values.basis, *c.basis, 1e-9);
    }
    const auto components = stress_components(values);
    EXPECT_EQ(std::ranges::count(components, std::string_view("Basis dislocation"), &StressComponent::name),
              c.basis ? 1 : 0);
    const auto notes = stress_notes(values);
    // The note is recognised by the words "to index", so rewording it in the narrative means
    // changing this test as well.
    EXPECT_EQ(std::ranges::count_if(notes, [](const Note& note) { return note.text.contains("to index"); }),
              c.basis ? 1 : 0);
  }
}

// Two rates are too few for an average; with the third it is (0.01 + 0.03 + 0.05) / 3 = 0.03.
TEST(StatsMetrics, FundingAverageNeedsThreeRates) {
  auto inputs = inputs_with([](StatsInputs& in) { in.funding_pct = {0.01, 0.03}; });
  EXPECT_FALSE(compute_metrics(inputs, now).funding7d);
  inputs.funding_pct.push_back(0.05);
  EXPECT_NEAR(*compute_metrics(inputs, now).funding7d, 0.03, 1e-12);
}

types::OiPoint oi_point(types::VenueId venue, std::int64_t ts, double usd) {
  return {.ts = ts, .exchange = venue, .symbol = "BTCUSDT", .usd = usd, .base = 1};
}

TEST(StatsMetrics, OpenInterestChangeUsesVenuesWithAReferenceNearADayAgo) {
  using types::VenueId;
  // Each venue is compared with its point nearest to this moment, which must be less than three
  // hours away. A venue without one is left out of both sums, so that its present value is not
  // counted as growth.
  const std::int64_t day_ago = now - 24 * hour;
  // Binance has a point 3 h minus 1 ms off the mark; Bybit's nearest is exactly 3 h off and counts nothing.
  const std::vector<types::OiPoint> series{
      oi_point(VenueId::binance, day_ago - 3 * hour + 1, 100), oi_point(VenueId::bybit, day_ago + 3 * hour, 1000),
      oi_point(VenueId::bybit, now, 5000), oi_point(VenueId::binance, now, 110)};
  // Binance alone goes from 100 to 110. With Bybit included the sums would be 1100 and 5110, a
  // rise of about 365 percent.
  EXPECT_NEAR(*oi_change(series, now), 10, 1e-9);
  const std::vector<types::OiPoint> far{oi_point(VenueId::bybit, day_ago + 3 * hour, 1000),
                                        oi_point(VenueId::bybit, now, 5000)};
  // When no venue has a reference the change is absent and not 0.
  EXPECT_FALSE(oi_change(far, now));
  // On a tie the first point is the reference.
  const std::vector<types::OiPoint> tie{oi_point(VenueId::okx, day_ago - hour, 100),
                                        oi_point(VenueId::okx, day_ago + hour, 200), oi_point(VenueId::okx, now, 150)};
  // From 100 to 150 is +50 percent; had the later point of 200 been taken, the result would be
  // -25.
  EXPECT_NEAR(*oi_change(tie, now), 50, 1e-9);
}

TEST(StatsMetrics, PositioningAndDivergence) {
  auto inputs = inputs_with([](StatsInputs& in) {
    in.positioning = types::PositioningPoint{.ts = now, .gls = 2, .tpl = 1, .tal = 1.5, .taker = 0.8};
  });
  const auto values = compute_metrics(inputs, now);
  // The natural logarithm of gls over tpl, ln(2 / 1). With tpl at 0 the quotient has no finite
  // value, and the result must be absent.
  EXPECT_NEAR(*values.diverge, 0.6931471805599453, 1e-15);
  EXPECT_EQ(values.top_acc_ls, 1.5);
  EXPECT_EQ(values.taker, 0.8);
  inputs.positioning->tpl = 0;
  EXPECT_FALSE(compute_metrics(inputs, now).diverge);
  EXPECT_FALSE(compute_metrics(StatsInputs{}, now).global_ls);
}

// The keys keep the order of the reply, so comparing them also pins the order of the rows.
std::vector<std::string> row_keys(const boost::json::object& reply) {
  std::vector<std::string> keys;
  for (const auto& row : reply.at("rows").as_array()) {
    keys.emplace_back(row.at("key").as_string());
  }
  return keys;
}

TEST(StatsReply, CryptoAndTradfiShapes) {
  // Nothing has been gathered, yet all rows must be there with null values, so that the reply's
  // shape does not depend on which sources answered.
  const StatsInputs crypto{.symbol = "BTCUSDT", .base = "BTC"};
  const auto reply = build_stats_reply(crypto, now);
  EXPECT_EQ(row_keys(reply),
            (std::vector<std::string>{"mcap", "fdv", "fdv_mcap", "supply", "oi", "oi_mcap", "oi_chg", "fut_vol",
                                      "spot_vol", "wk_med", "vol_ratio", "funding8", "funding_ann", "funding7d",
                                      "basis", "global_ls", "top_pos_ls", "top_acc_ls", "taker", "diverge", "rsi",
                                      "rv", "ath", "ath_chg", "chg24"}));
  EXPECT_EQ(reply.at("baseline_ok"), false);
  EXPECT_TRUE(reply.at("class").is_null());
  EXPECT_EQ(reply.at("price"), 0.0);
  EXPECT_EQ(reply.at("ts"), now);
  EXPECT_EQ(reply.at("symbol"), "BTCUSDT");
  // JSON objects compare equal whatever the order of their members, so only names and values are
  // pinned here.
  EXPECT_EQ(reply.at("rows").as_array().at(0),
            (boost::json::object{{"key", "mcap"}, {"label", "Market Cap"}, {"value", nullptr}, {"unit", "usd"},
                                 {"tag", "APPROX"}, {"note", "CoinGecko, cached daily"}}));
  EXPECT_EQ(reply.at("stress"), (boost::json::object{{"components", boost::json::array{}}, {"label", "Calm"},
                                                     {"score", 0.0}}));
  EXPECT_EQ(reply.at("narrative").as_array().size(), 1U);

  const StatsInputs index{.symbol = "US500USDT", .base = "US500", .tradfi_class = "index"};
  const auto tradfi = build_stats_reply(index, now);
  EXPECT_EQ(row_keys(tradfi).size(), 18U);
  for (const auto* left_out : {"mcap", "fdv", "fdv_mcap", "supply", "oi_mcap", "ath", "ath_chg"}) {
    EXPECT_EQ(std::ranges::count(row_keys(tradfi), left_out), 0) << left_out;
  }
  EXPECT_EQ(tradfi.at("class"), "index");
  // The same lack of market data that makes the crypto reply's baseline false is no fault for a
  // symbol with a class, whose CoinGecko rows are left out.
  EXPECT_EQ(tradfi.at("baseline_ok"), true);
}

// JSON has no way to write NaN or infinity, so this is where results such as a volatility over a
// zero close become null.
TEST(StatsReply, NonFiniteValuesAreNull) {
  EXPECT_TRUE(metric_row("rv", "", std::nan(""), "", "", "").at("value").is_null());
  EXPECT_TRUE(metric_row("rv", "", INFINITY, "", "", "").at("value").is_null());
  EXPECT_EQ(metric_row("rv", "", 1.5, "", "", "").at("value"), 1.5);
}

}  // namespace
}  // namespace kestrune::stats
