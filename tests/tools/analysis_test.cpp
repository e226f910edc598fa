/*
 * Runs the whole ticker analysis against scripted HTTP sources and checks the record that comes
 * back: its values, its warnings and the requests it cost. A rig points the network overrides at
 * its fake and stacks limiter, source and cached fetcher over it. A test scripts the fake first,
 * then calls analyze, which blocks until the coroutine has ended, and then reads the record and
 * the fake's counts. The edge cases share one test body and differ in script, expected warnings
 * and check. The overrides are set outside the rig, so two rigs must not overlap. The last test
 * runs no analysis and asks the fetcher for the limiter's busy reason.
 */
#include "tools/analysis.hpp"
#include "tools/cached_fetcher.hpp"
#include "tools/coin_report.hpp"
#include "tools/limiter_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "fakes/coin_sources_fake.hpp"
#include "limits/lane.hpp"
#include "support/run_co.hpp"

namespace kestrune::tools {
namespace {

using fakes::coin_kline_rows;

// The analysis as a job runs it: in the user lane, through the cached fetcher and the real limiter, against
// the fake sources under their real hosts.
class AnalysisRig {
public:
  // The fake is a member, so it is already built when the constructor body takes its overrides.
  AnalysisRig() { net::set_net_overrides(fake.overrides()); }
  // Runs before the members are destroyed, so the overrides are gone before the fake they lead to.
  ~AnalysisRig() { net::set_net_overrides({}); }
  // The destructor of a copy would clear the overrides while the first rig still needs them.
  AnalysisRig(const AnalysisRig&) = delete;
  AnalysisRig& operator=(const AnalysisRig&) = delete;

  // A fresh limiter and cache on the same fake, with the fake back to the healthy coin.
  void restart() {
    // The fetcher is made last because it wraps the limiter created just before it. The context
    // and the network overrides stay as they are, so a rig can be restarted as often as a test has
    // cases.
    fake.reset();
    limiter = limits::Limiter::create().value();
    fetcher = CachedFetcher::create(std::make_shared<LimiterSource>(limiter));
  }

  // Counts the fetches it makes in `counts`: a transport retry under load is one fetch, not two.
  CoinMetrics analyze(std::string ticker) {
    // New counters for each analysis, so the number a test reads afterwards does not include an
    // earlier run. The coroutine works on the fetcher by reference; that holds because run_co
    // returns before restart could replace it.
    counts = std::make_shared<RequestCounts>();
    auto analysis = limits::Lane::scope(limits::Lane::user, analyze_ticker(*fetcher, std::move(ticker)));
    return testing::run_co(context, count_requests(counts, std::move(analysis)), std::chrono::seconds(60),
                           /*threads=*/2);
  }

  // Declared first and so destroyed last, after the context, limiter and fetcher that talk to it.
  fakes::CoinSourcesFake fake;
  boost::asio::io_context context{2};  // outlives the limiter, whose client completes on it
  std::shared_ptr<limits::Limiter> limiter = limits::Limiter::create().value();
  // Members are initialised in the order of their declaration, so this line has to stay below the
  // limiter it uses.
  std::shared_ptr<CachedFetcher> fetcher = CachedFetcher::create(std::make_shared<LimiterSource>(limiter));
  RequestCounters counts;  // of the last analysis
};

// True for a field that is present and NaN, false for an absent one. The malformed case relies on
// the difference: a value that cannot be read is not the same as a value that was not sent.
bool is_nan(const CoinMetrics::Number& value) {
  return value && std::isnan(*value);
}

std::string funding_rows(const std::vector<double>& rates) {
  std::string rows;
  for (const double rate : rates) {
    rows += fmt::format(R"({}{{"symbol":"X","fundingRate":"{}","fundingTime":1700000000000}})", rows.empty() ? "" : ",",
                        rate);
  }
  return "[" + rows + "]";
}

// The base line for the edge cases: with nothing scripted the fake describes a coin for which no
// warning arises. Where an edge case expects 2.49 or 2e6 instead of the 2.5 or 3e6 here, a
// fallback was taken.
TEST(Analysis, AHealthyCoinFillsEveryField) {
  AnalysisRig rig;
  // The blanks and the lower case are part of the test: the record has to carry the trimmed,
  // upper-case ticker.
  const auto r = rig.analyze("  abc ");
  EXPECT_EQ(r.ticker, "ABC");
  EXPECT_EQ(r.symbol, "ABCUSDT");
  EXPECT_TRUE(r.warnings.empty()) << fmt::format("{}", fmt::join(r.warnings, "; "));
  EXPECT_EQ(r.price, 2.5);
  EXPECT_EQ(r.price_change_pct_24h, 4);
  EXPECT_EQ(r.spot_volume_usd, 1e6);
  EXPECT_EQ(r.futures_volume_usd, 3e6);
  // Rates are held in percent. The hourly rate is the eight-hour one divided by eight: 0.01 / 8 =
  // 0.00125.
  EXPECT_DOUBLE_EQ(*r.funding_rate_8h, 0.01);
  EXPECT_DOUBLE_EQ(*r.funding_rate_1h, 0.00125);
  // A gap of 0.01 over 2.49 is about 0.4016 percent; the score below takes 10.04 points from it,
  // 25 for each percent.
  EXPECT_NEAR(*r.basis_pct, 100 * 0.01 / 2.49, 1e-9);
  EXPECT_EQ(r.open_interest_usd, 4e7);  // contracts at the mark price
  EXPECT_EQ(r.global_long_short_ratio, 1.1);
  EXPECT_EQ(r.top_trader_account_ratio, 1.3);
  EXPECT_EQ(r.top_trader_position_ratio, 1.4);
  EXPECT_EQ(r.taker_buy_sell_ratio, 1.05);
  EXPECT_DOUBLE_EQ(*r.oi_change_pct_24h, 10);
  EXPECT_DOUBLE_EQ(*r.funding_avg_7d_pct, 0.01);
  EXPECT_FALSE(r.funding_flip);
  EXPECT_EQ(r.global_ratio_24h_min, 1.0);
  EXPECT_EQ(r.global_ratio_24h_max, 1.2);
  EXPECT_FALSE(r.ratio_extreme);
  // Stops the test here if either field is absent, since the lines below dereference both.
  ASSERT_TRUE(r.rsi_14 && r.realized_vol_24h_pct);
  EXPECT_GT(*r.rsi_14, 0);
  EXPECT_LT(*r.rsi_14, 100);
  EXPECT_GT(*r.realized_vol_24h_pct, 0);
  EXPECT_EQ(r.weekly_volume_median_usd, 3e6);
  EXPECT_EQ(r.market_cap, 1e8);  // the hit whose symbol is the ticker, not the first hit
  EXPECT_FALSE(r.max_supply);    // null leaves it absent
  // Open interest of 4e7 against a market cap of 1e8 is 40 percent.
  EXPECT_DOUBLE_EQ(*r.oi_market_cap_ratio, 40);
  // Given although max_supply is absent: 4e7 of 6e7 is about 66.7 percent.
  EXPECT_DOUBLE_EQ(*r.circulating_pct_of_max, 100 * 4e7 / 6e7);
  EXPECT_EQ(r.divergence_flag, false);
  EXPECT_EQ(r.volume_spike_flag, false);
  // 20 (OI) + 2 (funding) + 3.75 (FDV 1.5) + 0 (no extreme) + 0 (no divergence) + 10.04 (basis) of 100.
  EXPECT_EQ(r.composite_score, 36);
  // The parts listed above add up to 35.79, which the score gives as 36; the label has to match
  // that score.
  EXPECT_EQ(r.composite_label, "Moderate");
  // eleven market reads, the hourly klines, two searches, two daily klines
  EXPECT_EQ(rig.counts->fetches, 16u);
}

// One row of the edge test. The script changes the fake before the analysis runs, warnings is the
// complete list expected in its order, and check looks at the fields that the case is about. The
// name only labels a failure; the ticker is what the analysis is asked for.
struct EdgeCase {
  const char* name;
  const char* ticker;
  std::function<void(fakes::CoinSourcesFake&)> script;
  std::vector<std::string> warnings;
  std::function<void(const CoinMetrics&)> check;
};

// An empty list is an expectation too: the edge test compares whole lists, so one unexpected
// warning fails the case.
const std::vector<std::string> no_warnings;

// Each case on its own line in ctest (an analysis over TLS under the sanitizers takes a while); the ticker,
// unique for each, names it and keeps CoinGecko's process-wide cache of one case out of the others.
std::vector<EdgeCase> edge_cases() {
  return {
      {"a perpetual without spot market", "1000PEPE",
       [](fakes::CoinSourcesFake& fake) {
         // The two failures differ in effect: the missing ticker raises a warning, while the
         // missing daily klines do not, because the futures klines still give a weekly volume.
         fake.fail("/api/v3/ticker/24hr");
         fake.fail("/api/v3/klines?interval=1d");
       },
       {"Spot ticker unavailable"},
       [](const CoinMetrics& r) {
         EXPECT_EQ(r.price, 2.49);  // from the futures ticker
         EXPECT_EQ(r.price_change_pct_24h, 3.9);
         EXPECT_EQ(r.weekly_volume_median_usd, 2e6);  // futures volume alone
       }},
      {"no perpetual", "SPOTONLY",
       [](fakes::CoinSourcesFake& fake) {
         // Routes with a query part name one interval or period, so the 5-minute and the hourly
         // form of the same path have to be failed separately. Twelve routes fail but five
         // warnings follow: the top trader and taker ratios, the open interest history, the daily
         // klines and the hourly ratio drop out silently.
         for (const auto* route :
              {"/fapi/v1/ticker/24hr", "/fapi/v1/premiumIndex", "/fapi/v1/openInterest", "/fapi/v1/fundingRate",
               "/fapi/v1/klines?interval=1h", "/fapi/v1/klines?interval=1d",
               "/futures/data/globalLongShortAccountRatio?period=5m", "/futures/data/topLongShortAccountRatio?period=5m",
               "/futures/data/topLongShortPositionRatio?period=5m", "/futures/data/takerlongshortRatio?period=5m",
               "/futures/data/openInterestHist?period=1h", "/futures/data/globalLongShortAccountRatio?period=1h"}) {
           fake.fail(route);
         }
       },
       {"Klines unavailable (RSI/vol)", "Futures ticker unavailable (may not have derivatives)",
        "Funding rate unavailable", "Open interest unavailable", "Global long/short ratio unavailable"},
       [](const CoinMetrics& r) {
         EXPECT_EQ(r.price, 2.5);
         EXPECT_EQ(r.spot_volume_usd, 1e6);
         EXPECT_FALSE(r.futures_volume_usd || r.rsi_14 || r.realized_vol_24h_pct || r.open_interest_usd);
         EXPECT_EQ(r.weekly_volume_median_usd, 1e6);  // spot volume alone
         // Price and spot volume are known here, yet the item is an error: without futures data
         // there is no card to build.
         EXPECT_EQ(build_analysis_item(r).at("error"), "no futures data");
       }},
      {"a null futures change without spot", "NULLCHANGE",
       [](fakes::CoinSourcesFake& fake) {
         fake.fail("/api/v3/ticker/24hr");
         // A null change in a ticker that did answer reads as 0 and counts as present, so the
         // search for a fallback ends here.
         fake.set("/fapi/v1/ticker/24hr", R"({"lastPrice":"3","priceChangePercent":null,"quoteVolume":"5"})");
       },
       {"Spot ticker unavailable"},
       [](const CoinMetrics& r) {
         EXPECT_EQ(r.price, 3);
         EXPECT_EQ(r.price_change_pct_24h, 0);  // not CoinGecko's
       }},
      {"both tickers missing", "NOTICKERS",
       [](fakes::CoinSourcesFake& fake) {
         fake.fail("/api/v3/ticker/24hr");
         fake.fail("/fapi/v1/ticker/24hr");
       },
       {"Spot ticker unavailable", "Futures ticker unavailable (may not have derivatives)"},
       [](const CoinMetrics& r) {
         EXPECT_EQ(r.price, 2.4);  // CoinGecko's current price
         // Losing the tickers does not cost the open interest, which is valued at the mark price
         // from another route.
         EXPECT_EQ(r.open_interest_usd, 4e7);
       }},
      {"funding flips positive", "FLIPUP",
       [](fakes::CoinSourcesFake& fake) {
         // Twenty-one rates, seven days at three a day, and then a newest one of the opposite
         // sign.
         auto rates = std::vector<double>(21, -0.0002);
         rates.push_back(0.00015);
         fake.set("/fapi/v1/fundingRate", funding_rows(rates));
       },
       no_warnings,
       [](const CoinMetrics& r) {
         // The newest rate is compared with the average and is not part of it: the 21 older ones
         // give -0.02 percent, whereas all 22 would give about -0.0184.
         EXPECT_DOUBLE_EQ(*r.funding_avg_7d_pct, -0.02);
         EXPECT_EQ(r.funding_flip, "to_positive");
       }},
      {"a newest funding too small to flip", "FLIPSMALL",
       [](fakes::CoinSourcesFake& fake) {
         auto rates = std::vector<double>(21, -0.0002);
         // With the same average as the case before, 0.00009 is no flip and 0.00015 is one, so the
         // threshold lies between these two.
         rates.push_back(0.00009);
         fake.set("/fapi/v1/fundingRate", funding_rows(rates));
       },
       no_warnings, [](const CoinMetrics& r) { EXPECT_FALSE(r.funding_flip); }},
      {"a flat hourly ratio is no extreme", "FLATRATIO",
       [](fakes::CoinSourcesFake& fake) {
         // The last value equals both the lowest and the highest here. Without a special case for
         // a series with no spread it would count as an extreme.
         fake.set("/futures/data/globalLongShortAccountRatio?period=1h",
                  R"([{"longShortRatio":"1.5","timestamp":1},{"longShortRatio":"1.5","timestamp":2},)"
                  R"({"longShortRatio":"1.5","timestamp":3}])");
       },
       no_warnings, [](const CoinMetrics& r) { EXPECT_FALSE(r.ratio_extreme); }},
      {"a falling hourly ratio is low at its last value", "FALLRATIO",
       [](fakes::CoinSourcesFake& fake) {
         // The last value, 1.4, is also the lowest of the series, which is what makes it "low".
         fake.set("/futures/data/globalLongShortAccountRatio?period=1h",
                  R"([{"longShortRatio":"1.9","timestamp":1},{"longShortRatio":"1.6","timestamp":2},)"
                  R"({"longShortRatio":"1.4","timestamp":3}])");
       },
       no_warnings,
       [](const CoinMetrics& r) {
         EXPECT_EQ(r.ratio_extreme, "low");
         EXPECT_EQ(r.global_ratio_24h_last, 1.4);
       }},
      {"the hourly series stands in for the 5-minute ratio", "HOURLYONLY",
       [](fakes::CoinSourcesFake& fake) {
         // An empty list is a successful answer without a value: the warning stays although the
         // hourly series then fills the field with its last row, 1.7. That row is also the
         // highest, hence "high".
         fake.set("/futures/data/globalLongShortAccountRatio?period=5m", "[]");
         fake.set("/futures/data/globalLongShortAccountRatio?period=1h",
                  R"([{"longShortRatio":"1.5","timestamp":1},{"longShortRatio":"x","timestamp":2},)"
                  R"({"longShortRatio":"1.7","timestamp":3}])");
       },
       {"Global long/short ratio unavailable"},
       [](const CoinMetrics& r) {
         EXPECT_EQ(r.global_long_short_ratio, 1.7);
         EXPECT_EQ(r.global_ratio_24h_min, 1.5);  // the NaN row is skipped
         EXPECT_EQ(r.ratio_extreme, "high");
       }},
      // As the scan reads them: the last element counts whether or not its timestamp reads.
      {"undated statistics rows count as listed", "UNDATED",
       [](fakes::CoinSourcesFake& fake) {
         // The newest row has a timestamp that is no plain integer. A reader that dropped such
         // rows would answer 2.0 instead of 9.
         fake.set("/futures/data/topLongShortAccountRatio?period=5m",
                  R"([{"longShortRatio":"2.0","timestamp":"1700000000000"},{"longShortRatio":"9","timestamp":"17e11"}])");
         // A fractional timestamp in the first row and none at all in the last.
         fake.set("/futures/data/topLongShortPositionRatio?period=5m",
                  R"([{"longShortRatio":"9","timestamp":1.5},{"longShortRatio":"9"}])");
         // Negative timestamps, and in the last row one too large for 64 bits.
         fake.set("/futures/data/takerlongshortRatio?period=5m",
                  R"([{"buySellRatio":"0.5","timestamp":-1},{"buySellRatio":"9","timestamp":"-1"},)"
                  R"({"buySellRatio":"9","timestamp":"99999999999999999999"}])");
         // The change runs from the first row to the last, dated or not: (1 - 50) / 50 is -98
         // percent. Ending at the last dated row, 75, would give +50.
         fake.set("/futures/data/openInterestHist?period=1h",
                  R"([{"sumOpenInterestValue":"50","timestamp":"1"},{"sumOpenInterestValue":"75","timestamp":2},)"
                  R"({"sumOpenInterestValue":"1","timestamp":null}])");
       },
       no_warnings,
       [](const CoinMetrics& r) {
         EXPECT_EQ(r.top_trader_account_ratio, 9.0);
         EXPECT_EQ(r.top_trader_position_ratio, 9.0);
         EXPECT_EQ(r.taker_buy_sell_ratio, 9.0);
         EXPECT_EQ(r.oi_change_pct_24h, -98);
       }},
      {"sixteen kline rows are enough", "SIXTEEN",
       [](fakes::CoinSourcesFake& fake) {
         // Closes alternate 10, 11, 10 and so on. Hour 15 is odd, so the series ends on 11 and its
         // last move is a gain.
         std::vector<double> closes;
         for (int hour = 0; hour < 16; ++hour) {
           closes.push_back(hour % 2 == 0 ? 10 : 11);
         }
         fake.set("/fapi/v1/klines?interval=1h", coin_kline_rows(closes));
       },
       no_warnings,
       [](const CoinMetrics& r) {
         // 15 moves of one: seven gains and seven losses in the seed, then one more gain.
         const double gain = (7.0 * 13 / 14 + 1) / 14;
         // The seed averages are 7 / 14 = 0.5 on both sides. The fifteenth move smooths them to
         // 7.5 / 14 = 0.5357 for gains and 6.5 / 14 = 0.4643 for losses, so the RSI is about
         // 53.57.
         const double loss = 7.0 / 14 * 13 / 14;
         EXPECT_NEAR(*r.rsi_14, 100 - 100 / (1 + gain / loss), 1e-9);
         EXPECT_GT(*r.realized_vol_24h_pct, 0);
       }},
      {"fifteen kline rows are not", "FIFTEEN",
       [](fakes::CoinSourcesFake& fake) {
         // Fifteen closes hold the fourteen moves of a seed but none after it; the analysis asks
         // for one row more and reports the klines as unavailable.
         fake.set("/fapi/v1/klines?interval=1h", coin_kline_rows(std::vector<double>(15, 10)));
       },
       {"Klines unavailable (RSI/vol)"}, [](const CoinMetrics& r) { EXPECT_FALSE(r.rsi_14); }},
      {"flat closes have no losses", "FLATCLOSE",
       [](fakes::CoinSourcesFake& fake) {
         fake.set("/fapi/v1/klines?interval=1h", coin_kline_rows(std::vector<double>(30, 10)));
       },
       no_warnings,
       [](const CoinMetrics& r) {
         // With no loss the ratio of gains to losses has a zero divisor; the RSI is then set to
         // 100, even though there are no gains either.
         EXPECT_EQ(r.rsi_14, 100);
         EXPECT_EQ(r.realized_vol_24h_pct, 0);
       }},
      {"daily rows of unequal length", "UNEQUAL",
       [](fakes::CoinSourcesFake& fake) {
         // The last row of each series, 999 here, is left out. The others are added by position
         // from the oldest, and the shorter series simply stops contributing: 10 + 1000, 20 +
         // 2000, then 30 to 70 alone. Sorted, the fourth of the seven sums is 60.
         fake.set("/api/v3/klines?interval=1d",
                  coin_kline_rows(std::vector<double>(8, 1), {10, 20, 30, 40, 50, 60, 70, 999}));
         fake.set("/fapi/v1/klines?interval=1d", coin_kline_rows(std::vector<double>(3, 1), {1000, 2000, 999}));
       },
       no_warnings,
       // Sums 1010, 2020, 30, 40, 50, 60, 70: the median is 60.
       [](const CoinMetrics& r) { EXPECT_EQ(r.weekly_volume_median_usd, 60); }},
      {"no coin match", "NOMATCH", [](fakes::CoinSourcesFake& fake) { fake.set("/api/v3/search", R"({"coins":[]})"); },
       {"CoinGecko: no coin match"}, [](const CoinMetrics& r) { EXPECT_FALSE(r.market_cap); }},
      {"a hit without an id", "NOID",
       [](fakes::CoinSourcesFake& fake) { fake.set("/api/v3/search", R"({"coins":[{"symbol":"noid","id":""}]})"); },
       no_warnings, [](const CoinMetrics& r) { EXPECT_FALSE(r.market_cap); }},
      {"markets unavailable", "NOMARKETS", [](fakes::CoinSourcesFake& fake) { fake.fail("/api/v3/coins/markets", 404); },
       {"CoinGecko: HTTP 404 Not Found for https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd&ids=abc-other: "
        R"({"code":-1121,"msg":"Invalid symbol."})"},
       [](const CoinMetrics& r) { EXPECT_FALSE(r.market_cap); }},
      {"markets without a row", "NOROWS", [](fakes::CoinSourcesFake& fake) { fake.set("/api/v3/coins/markets", "[]"); },
       {"CoinGecko market data unavailable"}, [](const CoinMetrics& r) { EXPECT_FALSE(r.market_cap); }},
      {"every source down", "ALLDOWN", [](fakes::CoinSourcesFake& fake) { fake.fail_all(); },
       {"Klines unavailable (RSI/vol)", "Weekly volume history unavailable (needed for volume spike check)",
        "Spot ticker unavailable", "Futures ticker unavailable (may not have derivatives)", "Funding rate unavailable",
        "Open interest unavailable", "Global long/short ratio unavailable",
        "CoinGecko: HTTP 400 Bad Request for https://api.coingecko.com/api/v3/search?query=ALLDOWN: "
        R"({"code":-1121,"msg":"Invalid symbol."})"},
       [](const CoinMetrics& r) {
         // The fake's default failure is a 400, as the warning text above shows, so both tickers
         // count as refused and the coin as unlisted.
         EXPECT_TRUE(r.unlisted);
         EXPECT_EQ(r.composite_score, 0);
         EXPECT_EQ(r.composite_label, "Calm — low leverage stress");
         const auto json = metrics_to_json(r);
         // Absent fields are left out of the JSON instead of being written as null, so a record
         // without data shrinks to these three keys.
         EXPECT_EQ(json.size(), 3u);  // composite_label, composite_score, warnings
       }},
      // Numbers that are objects, texts that are none, rows of the wrong kind: present NaN fields, no crash.
      {"malformed answers", "MALFORMED",
       [](fakes::CoinSourcesFake& fake) {
         // The price field is present but unreadable. It stays NaN and does not fall back to the
         // healthy futures ticker, unlike a spot ticker that failed.
         fake.set("/api/v3/ticker/24hr", R"({"lastPrice":{"v":1},"priceChangePercent":[1],"quoteVolume":"n/a"})");
         fake.set("/fapi/v1/premiumIndex", R"({"markPrice":"abc","indexPrice":"0","lastFundingRate":true})");
         fake.set("/fapi/v1/openInterest", R"({"openInterest":"12"})");
         fake.set("/futures/data/globalLongShortAccountRatio?period=5m", R"([{"longShortRatio":{"x":1},"timestamp":1}])");
         // The series starts at 0, which cannot serve as the base of a percentage, and ends in a
         // row without a value, so the change stays absent.
         fake.set("/futures/data/openInterestHist?period=1h", R"([{"sumOpenInterestValue":"0"},{}])");
         fake.set("/fapi/v1/fundingRate", R"({"rows":[]})");
         // Twenty empty objects, more than the sixteen rows required, so the klines pass the
         // length check and the bad rows reach the calculation.
         std::string objects = "[{}";
         for (int row = 1; row < 20; ++row) {
           objects += ",{}";
         }
         fake.set("/fapi/v1/klines?interval=1h", objects + "]");
         // A row too short, a row whose volume at index 7 is an object, and an empty row: none
         // adds to the weekly volume, so the median stays at the 2e6 of the futures klines.
         fake.set("/api/v3/klines?interval=1d", R"([["x"],[1,2,3,4,5,6,7,{"q":1}],[]])");
         fake.set("/api/v3/coins/markets", R"([{"market_cap":"huge","ath":null}])");
       },
       no_warnings,
       [](const CoinMetrics& r) {
         EXPECT_EQ(r.rsi_14, 100);  // rows that are no arrays close at NaN, which moves nothing
         EXPECT_TRUE(is_nan(r.realized_vol_24h_pct));
         EXPECT_TRUE(is_nan(r.price));
         EXPECT_TRUE(is_nan(r.spot_volume_usd));
         EXPECT_TRUE(is_nan(r.funding_rate_8h));
         EXPECT_EQ(r.index_price, 0);
         EXPECT_FALSE(r.basis_pct);
         EXPECT_FALSE(r.open_interest_usd);  // neither a mark nor a price to value it with
         EXPECT_TRUE(is_nan(r.global_long_short_ratio));
         EXPECT_FALSE(r.oi_change_pct_24h);
         EXPECT_FALSE(r.funding_avg_7d_pct);
         EXPECT_TRUE(is_nan(r.market_cap));
         EXPECT_EQ(r.weekly_volume_median_usd, 2e6);
         // NaN fields must not keep the report from being written.
         EXPECT_FALSE(build_analysis_item(r).at("report").as_string().empty());
       }},
      {"a body of 10 MiB that is no JSON", "HUGEBODY",
       [](fakes::CoinSourcesFake& fake) { fake.set("/api/v3/ticker/24hr", std::string(10 << 20, 'x')); },
       {"Spot ticker unavailable"}, [](const CoinMetrics& r) { EXPECT_EQ(r.price, 2.49); }},
  };
}

// Carries no state: the rig is built inside the test body, so each case gets its own fake, limiter
// and cache.
class AnalysisEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(AnalysisEdge, ReadsWhatItCanAndWarnsOfTheRest) {
  const auto& c = GetParam();
  SCOPED_TRACE(c.name);
  AnalysisRig rig;
  // Has to come after the rig, which owns the fake, and before the analysis, which reads it.
  c.script(rig.fake);
  const auto record = rig.analyze(c.ticker);
  EXPECT_EQ(record.warnings, c.warnings);
  c.check(record);
}

// The ticker becomes the last part of the test name. GoogleTest requires these names to be unique
// and to consist of letters, digits and underscores, so a new case needs a ticker of that form.
INSTANTIATE_TEST_SUITE_P(Cases, AnalysisEdge, ::testing::ValuesIn(edge_cases()),
                         [](const auto& info) { return std::string(info.param.ticker); });

// The two spellings are normalised to one ticker and so share the cached CoinGecko data.
TEST(Analysis, TheSecondAnalysisOfATickerAsksCoinGeckoNothing) {
  AnalysisRig rig;
  rig.analyze("GECKOONCE");
  EXPECT_EQ(rig.fake.count("/api/v3/search"), 1u);
  // Failing the route makes a second request visible twice over: in the count and as a warning.
  rig.fake.fail("/api/v3/search");
  const auto second = rig.analyze("geckoonce");
  EXPECT_EQ(rig.fake.count("/api/v3/search"), 1u);
  EXPECT_EQ(rig.fake.count("/api/v3/coins/markets"), 1u);
  EXPECT_TRUE(second.warnings.empty());
  EXPECT_EQ(second.market_cap, 1e8);
  // The daily klines and the latest statistics came from the cache; the rest was asked again.
  EXPECT_EQ(rig.fake.count("/fapi/v1/klines?interval=1d"), 1u);
  EXPECT_EQ(rig.fake.count("/futures/data/takerlongshortRatio?period=5m"), 1u);
  // Two requests for two analyses: the mark price and funding are current values and are not
  // served from the cache.
  EXPECT_EQ(rig.fake.count("/fapi/v1/premiumIndex"), 2u);
}

// A coin is unlisted only when Binance answered both tickers without it: a venue out of reach or failing
// says nothing of the coin.
TEST(Analysis, ACoinIsUnlistedOnlyWhenTheVenueAnsweredWithoutIt) {
  struct Case {
    const char* name;
    std::function<void(fakes::CoinSourcesFake&)> script;
    bool unlisted;
  };
  // Makes a script that applies one step to the spot and the futures ticker. The step is captured
  // by value because the returned lambda outlives the argument it was made from.
  const auto both = [](const std::function<void(fakes::CoinSourcesFake&, const std::string&)>& each) {
    return [each](fakes::CoinSourcesFake& fake) {
      each(fake, "/api/v3/ticker/24hr");
      each(fake, "/fapi/v1/ticker/24hr");
    };
  };
  // A 400 or a list without the coin is an answer about the coin; a 503 is not. One market's
  // refusal is not enough while the other lists it.
  const Case cases[] = {
      {"both tickers refuse the symbol", both([](auto& fake, const auto& route) { fake.fail(route, 400); }), true},
      {"both answer rows of other coins", both([](auto& fake, const auto& route) { fake.set(route, "[]"); }), true},
      {"both fail on the server side", both([](auto& fake, const auto& route) { fake.fail(route, 503); }), false},
      {"only the spot market refuses it", [](auto& fake) { fake.fail("/api/v3/ticker/24hr", 400); }, false},
      {"only futures refuse it", [](auto& fake) { fake.fail("/fapi/v1/ticker/24hr", 400); }, false},
      {"both list it", [](auto&) {}, false},
  };
  AnalysisRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restart before the script, since it resets the fake and would wipe out what was scripted.
    // The cases share a ticker, so the new cache also keeps one case's answers from the next.
    rig.restart();
    c.script(rig.fake);
    EXPECT_EQ(rig.analyze("LISTED").unlisted, c.unlisted);
  }
}

// CoinGecko out of reach is said as such, never as a coin it does not know.
TEST(Analysis, AnUnreachableCoinGeckoIsNamedWithItsCause) {
  AnalysisRig rig;
  auto overrides = *net::current_net_overrides();
  // Replaces the entry if the fake has already set one for this host; a plain insert would leave
  // that entry in place. The change is made on a copy and then installed, after the rig's
  // constructor has set its own overrides.
  overrides.connect_to.insert_or_assign("api.coingecko.com:443", "127.0.0.1:1");
  net::set_net_overrides(std::move(overrides));
  const auto record = rig.analyze("GECKOGONE");
  ASSERT_EQ(record.warnings.size(), 1u);
  EXPECT_TRUE(record.warnings[0].starts_with("CoinGecko unreachable (")) << record.warnings[0];
  EXPECT_FALSE(record.market_cap);
  // The market tickers did answer, so a failure at CoinGecko has no bearing on whether the coin is
  // listed.
  EXPECT_FALSE(record.unlisted);
}

TEST(Analysis, HostileTickersNeverShapeARequest) {
  // Pairs a ticker with the text it must become in a request: upper-cased first, then
  // percent-encoded, with USDT appended. "BTC&x=1" turns into BTC%26X%3D1USDT, and the two bytes
  // of the accented letter change with its case from C3 A0 to C3 80. That literal is split because
  // the b would otherwise be read as part of the hex escape. The thousand letters must arrive
  // uncut.
  const std::pair<std::string, std::string> cases[] = {
      {"BTC&x=1", "symbol=BTC%26X%3D1USDT"},
      {"../", "symbol=..%2FUSDT"},
      {"\xC3\xA0" "b", "symbol=%C3%80BUSDT"},
      {std::string(1000, 'q'), "symbol=" + std::string(1000, 'Q') + "USDT"},
  };
  AnalysisRig rig;
  for (const auto& [ticker, want] : cases) {
    SCOPED_TRACE(want.substr(0, 40));
    rig.restart();
    rig.analyze(ticker);
    const auto targets = rig.fake.targets();
    // Without a recorded request the loop below would pass without checking anything.
    ASSERT_FALSE(targets.empty());
    for (const auto& target : targets) {
      // The CoinGecko requests carry no symbol parameter, so the expected text does not apply to
      // them.
      if (target.starts_with("/api/v3/search") || target.starts_with("/api/v3/coins/markets")) {
        continue;
      }
      EXPECT_NE(target.find(want), std::string::npos) << target.substr(0, 120);
      // A bare "&X=" would mean that the ticker had opened a parameter of its own.
      EXPECT_EQ(target.find("&X="), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kestrune::tools

namespace kestrune::tools {
namespace {

// The scan asks the road whether Binance is busy: the limiter's reason in the caller's lane.
TEST(LimiterSource, PassesTheLimitersBusyReason) {
  boost::asio::io_context context;
  auto limiter = limits::Limiter::create().value();
  auto fetcher = CachedFetcher::create(std::make_shared<LimiterSource>(limiter));
  // Asks for the pressure in the given lane, or outside a lane scope when there is none.
  const auto pressure_in = [&](std::optional<limits::Lane> lane) {
    auto ask = fetcher->pressure();
    return lane ? testing::run_co(context, limits::Lane::scope(*lane, std::move(ask)))
                : testing::run_co(context, std::move(ask));
  };
  EXPECT_EQ(pressure_in(limits::Lane::user), std::nullopt);
  EXPECT_EQ(pressure_in(std::nullopt), std::nullopt);
  // Notes the requests on the limiter without sending them; 750 are enough for the user lane to be
  // told to hold back.
  for (int request = 0; request < 750; ++request) {
    limiter->note_futures_data_request();
  }
  EXPECT_EQ(pressure_in(limits::Lane::user), "futures_data");
  // The noted requests still stand, so this also shows the order of the reasons: a paused bucket
  // is reported ahead of the futures data count.
  limiter->bucket(types::VenueId::binance)->pause(/*retry_after_ms=*/60'000, /*banned=*/false);
  EXPECT_EQ(pressure_in(limits::Lane::user), "rate_limited");
  EXPECT_EQ(pressure_in(limits::Lane::scan), "rate_limited");
}

}  // namespace
}  // namespace kestrune::tools
