// The data panel's download of every series around a replay cursor, against the Binance history fake and the
// CoinGecko fake on virtual time: what each window asks, what a second call does not, and how a failing step
// leaves its line and lets the rest run.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bt/coingecko_rig.hpp"
#include "bt/db/settings.hpp"
#include "bt/ingest_rig.hpp"
#include "bt/metric_data/ensure_metric_data.hpp"
#include "bt/offline_scope.hpp"
#include "fakes/coin_sources_fake.hpp"

namespace kestrune::bt::testing {
namespace metric_data_test {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using fakes::FakeReply;

constexpr std::int64_t day = db::day_ms;
constexpr std::int64_t now0 = at(47) + 60 * day;
// Sixty days of history lie before now, enough for the cursor 45 days back that one test uses.
constexpr std::int64_t listed = now0 - 60 * day;
const std::string chart_route = "/api/v3/coins/abc-coin/market_chart";
// Every window ends a day or more before now, so nothing but CoinGecko's rows can go stale.
constexpr MetricSpans short_spans{.ahead_1m_ms = day,
                                  .ahead_daily_ms = day,
                                  .ahead_price_ms = day,
                                  .ahead_5m_ms = 129'600'000,
                                  .ahead_1h_ms = 2 * day};

struct MetricRig : IngestRig {
  MetricRig() : IngestRig(now0, listed) {
    // Setting the overrides replaces them as a whole, so the current ones are copied first and
    // CoinGecko's host and certificate are added. Starting from an empty set would lose what was
    // in force before.
    auto overrides = *net::current_net_overrides();
    const auto coin_hosts = coins.overrides();
    overrides.connect_to["api.coingecko.com:443"] = coin_hosts.connect_to.at("api.coingecko.com:443");
    overrides.extra_ca_pem += coin_hosts.extra_ca_pem;
    net::set_net_overrides(std::move(overrides));
  }

  std::vector<std::string> ensure(std::int64_t cursor, MetricSpans spans = {}) {
    // The placeholder is overwritten only when the download returns, so a run that breaks off
    // earlier cannot pass for one without failures.
    std::vector<std::string> failures{"not run"};
    // The lambda captures by reference, and its closure lives until the end of this statement.
    // That is long enough because `run` finishes the coroutine before it returns.
    const auto ran = run([&]() -> boost::asio::awaitable<Ingested> {
      failures = co_await ensure_metric_data(db, clients, coingecko, "ABCUSDT", listed, cursor, spans, wall());
      co_return Ingested{};
    }());
    EXPECT_TRUE(ran) << ran.error();
    return failures;
  }

  // The query values `name` of the statistics requests of one series and period.
  std::vector<std::string> statistic(std::string_view series, std::string_view period, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& request : binance.server().requests()) {
      if (request.path == "/futures/data/" + std::string(series) && fakes::query_value(request, "period") == period) {
        // A request without the parameter adds "none", so the list keeps one entry per matching
        // request and its size can serve as a count.
        out.push_back(fakes::query_value(request, name).value_or("none"));
      }
    }
    return out;
  }
  std::size_t statistics_sent() {
    std::size_t out = 0;
    for (const auto& request : binance.server().requests()) {
      out += request.path.starts_with("/futures/data/") ? 1 : 0;
    }
    return out;
  }
  std::optional<db::CachedAnswer> cached(std::string_view key) {
    // An absent row comes back as an empty optional, while a failed read of the database throws
    // from `value()` and ends the test.
    return db.step([&](db::Connection& conn) { return db::cg_cache_get(conn, key).value(); });
  }

  fakes::CoinSourcesFake coins;
  CoinGeckoClient coingecko = new_coingecko_client();
};

TEST(MetricData, AsksEachWindowOnce) {
  MetricRig rig;
  const auto cursor = now0 - 3 * day;
  EXPECT_THAT(rig.ensure(cursor, short_spans), ElementsAre());
  EXPECT_THAT(rig.statistic("openInterestHist", "5m", "startTime"), ElementsAre(std::to_string(cursor - 1'800'000)));
  // The window ends 36 hours after the cursor, not counting the end itself, while `endTime` is
  // inclusive, hence one millisecond less.
  EXPECT_THAT(rig.statistic("openInterestHist", "5m", "endTime"), ElementsAre(std::to_string(cursor + 129'599'999)));
  // Nine hours back and a day ahead: 1980 minutes, two pages.
  EXPECT_EQ(rig.binance.count("/fapi/v1/premiumIndexKlines"), 2U);
  EXPECT_EQ(rig.coins.count(chart_route), 1U);
  const auto chart = rig.cached("cg:chart:abc-coin");
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->value, boost::json::parse(R"({"prices":[[1700000000000,2.4]],"market_caps":[[1700000000000,100000000]]})"));

  const auto binance_sent = rig.sent();
  const auto coingecko_sent = rig.coins.total();
  EXPECT_THAT(rig.ensure(cursor, short_spans), ElementsAre());
  // The first call recorded its windows as covered and stored the chart, so the second finds
  // nothing left to ask from either service.
  EXPECT_EQ(rig.sent(), binance_sent);
  EXPECT_EQ(rig.coins.total(), coingecko_sent);
}

TEST(MetricData, StatisticsBeforeTheHorizonAreCoveredUnasked) {
  struct Case {
    std::int64_t days_back;
    std::size_t hourly_requests;
  };
  // The hourly window ends 14 days after the cursor. From 45 days back that is 31 days ago, before
  // the 29-day horizon, so nothing is asked. From 35 days back it is 21 days ago, so the later
  // part is asked. The 5-minute window ends 33.5 days ago at the latest and is not asked in either
  // case.
  for (const auto& c : {Case{45, 0}, Case{35, 1}}) {
    SCOPED_TRACE(c.days_back);
    MetricRig rig;
    const auto cursor = now0 - c.days_back * day;
    const auto started = rig.now_ms();
    EXPECT_THAT(rig.ensure(cursor), ElementsAre());
    const auto ended = rig.now_ms();
    // Two series have an hourly form, open interest and the global ratio, hence the factor.
    EXPECT_EQ(rig.statistics_sent(), 2 * c.hourly_requests);
    for (const std::string kind : {"oi_5m", "glsr_5m", "ttar_5m", "ttpr_5m", "taker_5m"}) {
      // The whole window counts as covered although no request was sent, which keeps later calls
      // from trying it again.
      EXPECT_EQ(rig.coverage("ABCUSDT", "fd_" + kind),
                (std::vector<db::TimeRange>{{cursor - 1'800'000, cursor + 129'600'000}}));
    }
    for (const std::string kind : {"oi_1h", "glsr_1h"}) {
      // Coverage runs from 27 hours before the cursor to 14 days after it, including the part
      // before the horizon that was left unasked.
      EXPECT_EQ(rig.coverage("ABCUSDT", "fd_" + kind),
                (std::vector<db::TimeRange>{{cursor - 97'200'000, cursor + 1'209'600'000}}));
    }
    if (c.hourly_requests > 0) {
      // Only the part after the 29-day horizon, which moves with the clock.
      const auto start = std::stoll(rig.statistic("openInterestHist", "1h", "startTime").back());
      // The horizon of 2,505,600,000 ms is taken from the clock at the moment of the request,
      // which lies between the two readings, so the start can be bounded but not named exactly.
      EXPECT_GE(start, started - 2'505'600'000);
      EXPECT_LE(start, ended - 2'505'600'000);
      EXPECT_EQ(rig.statistic("openInterestHist", "1h", "endTime").back(), std::to_string(cursor + 1'209'599'999));
    }
  }
}

TEST(MetricData, TheLastTwoHoursAreAskedEveryTime) {
  MetricRig rig;
  // The window starts 30 minutes before the cursor, 90 minutes before now, so all of it lies in
  // the last two hours.
  const auto cursor = now0 - 3'600'000;
  for (std::size_t call = 1; call <= 2; ++call) {
    EXPECT_THAT(rig.ensure(cursor), ElementsAre());
    const auto starts = rig.statistic("takerlongshortRatio", "5m", "startTime");
    ASSERT_EQ(starts.size(), call);
    EXPECT_EQ(starts.back(), std::to_string(cursor - 1'800'000));
  }
  // Nothing was recorded as covered, and this is why the second call asks from the same start
  // again.
  EXPECT_TRUE(rig.coverage("ABCUSDT", "fd_taker_5m").empty());
}

TEST(MetricData, AFailingStepLeavesOneLineAndTheRestRun) {
  const auto cursor = now0 - 3 * day;
  // `setup` scripts the faults before the download and `check` looks at what was stored and sent
  // after it.
  struct Case {
    std::string_view name;
    std::function<void(MetricRig&)> setup;
    std::vector<std::string> failures;  // each the start of a line, in order
    std::function<void(MetricRig&)> check;
  };
  const std::vector<Case> cases{
      {"a spot pair the spot market lacks",
       [&](MetricRig& rig) {
         // Two replies, because the spot pair is asked for twice, once for the minute rows and
         // once for the daily ones.
         rig.binance.script("/api/v3/klines", {FakeReply{.status = 404}, FakeReply{.status = 404}});
       },
       {},
       [&](MetricRig& rig) {
         // A 404 here means there is no such pair, which is an answer and not a failure: the
         // window is covered, from 25 hours before the cursor, and no line is left.
         EXPECT_EQ(rig.coverage("ABCUSDT", "spot"), (std::vector<db::TimeRange>{{cursor - 90'000'000, cursor + day}}));
         EXPECT_EQ(rig.coverage("ABCUSDT", "d_spot"),
                   (std::vector<db::TimeRange>{{bar_start(cursor, day) - 12 * day, cursor + day}}));
       }},
      {"futures daily",
       [&](MetricRig& rig) {
         // Minute and daily klines share one path, so the fault is tied to the daily interval;
         // otherwise an earlier request could use it up.
         rig.binance.script_matching(
             "/fapi/v1/klines",
             [](const net::ServerRequest& request) { return fakes::query_value(request, "interval") == "1d"; },
             {FakeReply{.body = "{}"}});
       },
       {"futures daily: unexpected klines response: {}"},
       [&](MetricRig& rig) {
         // A failed step records no coverage, so a later call will ask for the window again. The
         // lines below check that other steps still ran.
         EXPECT_TRUE(rig.coverage("ABCUSDT", "d_fut").empty());
         EXPECT_EQ(std::ranges::count(rig.query_values(rig.binance.server(), "/api/v3/klines", "interval"), "1d"), 1);
         EXPECT_EQ(rig.binance.count("/fapi/v1/premiumIndexKlines"), 2U);
         EXPECT_EQ(rig.statistic("globalLongShortAccountRatio", "1h", "symbol").size(), 1U);
         EXPECT_EQ(rig.coins.count(chart_route), 1U);
       }},
      {"the coin id", [&](MetricRig& rig) { rig.coins.fail("/api/v3/search", 400); }, {"CoinGecko: "},
       [&](MetricRig& rig) {
         // Both later CoinGecko requests depend on the coin id, so the failed search stops them
         // and leaves a single line for the whole service.
         EXPECT_EQ(rig.coins.count("/api/v3/coins/markets"), 0U);
         EXPECT_EQ(rig.coins.count(chart_route), 0U);
       }},
      {"a stale chart outlives a failed request",
       [&](MetricRig& rig) {
         // The stored chart is two days old, stale enough to be asked for again.
         rig.db.step([&](db::Connection& conn) {
           const auto old_chart = boost::json::parse(R"({"prices":[]})");
           ASSERT_TRUE(db::cg_cache_put(conn, "cg:chart:abc-coin", now0 - 2 * day, old_chart));
         });
         rig.coins.fail(chart_route, 404);
       },
       {},
       [&](MetricRig& rig) {
         // The request was sent and failed, yet no line is reported, because the old row can still
         // serve. Its fetch time stays as it was, so the row remains stale and is not taken for a
         // fresh one.
         EXPECT_EQ(rig.coins.count(chart_route), 1U);
         const auto row = rig.cached("cg:chart:abc-coin");
         ASSERT_TRUE(row);
         EXPECT_EQ(row->fetched_ms, now0 - 2 * day);
       }},
      {"a failed chart with no row", [&](MetricRig& rig) { rig.coins.fail(chart_route, 404); },
       {"CoinGecko: CoinGecko HTTP 404"}, [](MetricRig&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig per case keeps coverage, cached rows and scripted replies from carrying over.
    MetricRig rig;
    c.setup(rig);
    const auto failures = rig.ensure(cursor, short_spans);
    // This has to stop the test on a mismatch, since the loop below uses the same index in both
    // lists.
    ASSERT_EQ(failures.size(), c.failures.size()) << ::testing::PrintToString(failures);
    for (std::size_t i = 0; i < failures.size(); ++i) {
      EXPECT_THAT(failures[i], StartsWith(c.failures[i]));
    }
    c.check(rig);
  }
}

TEST(MetricData, OfflineAsksNothingAndReportsNothing) {
  MetricRig rig;
  // Declared after the rig, so the rig is set up before offline mode starts and the mode ends
  // before the rig is torn down.
  OfflineScope offline;
  EXPECT_THAT(rig.ensure(now0 - 3 * day), ElementsAre());
  EXPECT_EQ(rig.sent(), 0U);
  EXPECT_EQ(rig.coins.total(), 0U);
}

TEST(RecordFetchFailure, DropsOnlyOfflineRefusals) {
  struct Case {
    std::optional<std::string> error;
    std::vector<std::string> want;
  };
  // The error is dropped when it begins with "offline mode", in exactly that case. The same words
  // further in, a capital letter or the bare word "offline" still make a line. An empty text is an
  // error as well; only an absent one means success.
  const std::vector<Case> cases{
      {std::nullopt, {}},
      {"offline mode: not fetching CoinGecko", {}},
      {"offline mode", {}},
      {"offline", {"funding: offline"}},
      {"x offline mode", {"funding: x offline mode"}},
      {"Offline mode: no", {"funding: Offline mode: no"}},
      {"", {"funding: "}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> failures;
    record_fetch_failure(failures, "funding", c.error);
    EXPECT_EQ(failures, c.want) << c.error.value_or("none");
  }
}

}  // namespace metric_data_test
}  // namespace kestrune::bt::testing
