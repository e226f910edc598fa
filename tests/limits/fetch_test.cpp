/*
 * Whole fetches run through fetch::get and fetch::get_in_current_lane against the fake server.
 * Each test then reads the effects from outside: tokens missing from the limiter's buckets,
 * requests the fake received, and whether the virtual clock moved. An allowed URL pays its bucket
 * before the answer counts, and a refused one must leave no trace in either place.
 */
#include "limits/fetch.hpp"

#include "limits/limiter_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::limits {
namespace {

using testing::LimiterFakeTest;
using testing::reply;
using types::VenueId;

class FetchTest : public LimiterFakeTest {
protected:
  // Registered once per test: restart() replaces only the clock and the limiter, so these replies
  // hold for all rows of a table.
  FetchTest() {
    fake.on("/fapi/v1/klines", reply(200, "[]"));
    fake.on("/futures/data/openInterestHist", reply(200, "[]"));
    fake.on("/api/v3/ticker/24hr", reply(200, "[]"));
    fake.on("/api/v3/ping", reply(200, "{}"));
  }

  double tokens(const std::shared_ptr<Bucket>& bucket) const { return bucket->tokens(); }
};

// The tokens one fetch must take from each bucket, starting from full ones.
struct CostCase {
  const char* url;
  double want_binance;
  double want_tools;
  double want_external;
};

TEST_F(FetchTest, AllowedUrlsPassTheirBuckets) {
  const CostCase cases[] = {
      {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&limit=1500", 10, 10, 0},
      {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&limit=99", 1, 1, 0},
      {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT", 5, 5, 0},
      // Free on Binance's bucket, but the tools bucket still takes one.
      {"https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT&period=5m", 0, 1, 0},
      {"https://api.binance.com/api/v3/ticker/24hr", 40, 40, 0},
      {"https://api.binance.com/api/v3/ticker/24hr?symbol=BTCUSDT", 2, 2, 0},
      {"https://api.coingecko.com/api/v3/ping", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Full buckets for each row. Without this the costs would add up from row to row and the
    // subtractions below would be wrong.
    restart();
    const auto result = run(fetch::get(*limiter, c.url, Lane::foreground));
    ASSERT_TRUE(result.has_value()) << result.error();
    // What was spent is the full size less what is left: limit=1500 leaves 590 of 600, so 10. The
    // full sizes 600, 120 and 5 are written out here and must follow the limiter's own.
    EXPECT_DOUBLE_EQ(600 - tokens(limiter->bucket(VenueId::binance)), c.want_binance);
    EXPECT_DOUBLE_EQ(120 - tokens(limiter->tools()), c.want_tools);
    EXPECT_DOUBLE_EQ(5 - tokens(limiter->external()), c.want_external);
  }
}

TEST_F(FetchTest, RefusedUrlsSendNothingAndTakeNoTokens) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://fapi.binance.com/fapi/v1/klines", "url not allowed"},
      {"https://u:p@fapi.binance.com/fapi/v1/klines", "url not allowed"},
      {"https://fapi.binance.com:8443/fapi/v1/klines", "url not allowed"},
      {"https://example.com/api/v3/ping", "host not allowed"},
      {"https://api.coingecko.com/api/v4/ping", "host not allowed"},
      {"https://fapi.binance.com/api/v3/ticker/24hr", "host not allowed"},
      {"https://fapi.binance.com/fapi/../api/v3/ticker/24hr", "host not allowed"},
      {"https://fapi.binance.com/fapi/%2e%2e/api/v3/ticker/24hr", "host not allowed"},
  };
  // There is no restart() between rows, so the checks at the end cover all the refused calls
  // together: a token or a request from any one of them would show.
  for (const auto& [url, want] : cases) {
    SCOPED_TRACE(url);
    const auto result = run(fetch::get(*limiter, url, Lane::foreground));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), want);
  }
  // Kept out of the table because the text after "bad url: " comes from the parser and cannot be
  // compared whole.
  const auto garbage = run(fetch::get(*limiter, "::not a url", Lane::foreground));
  ASSERT_FALSE(garbage.has_value());
  EXPECT_TRUE(garbage.error().starts_with("bad url: ")) << garbage.error();
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_DOUBLE_EQ(tokens(limiter->bucket(VenueId::binance)), 600);
  EXPECT_DOUBLE_EQ(tokens(limiter->tools()), 120);
  EXPECT_DOUBLE_EQ(tokens(limiter->external()), 5);
}

TEST_F(FetchTest, ExplicitDefaultPortPasses) {
  const auto result = run(fetch::get(*limiter, "https://api.coingecko.com:443/api/v3/ping", Lane::foreground));
  EXPECT_TRUE(result.has_value()) << result.error();
}

TEST_F(FetchTest, RedirectIsNotFollowed) {
  fake.on("/api/v3/moved", reply(302, "", {{"Location", "https://api.coingecko.com/api/v3/ping"}}));
  const auto result = run(fetch::get(*limiter, "https://api.coingecko.com/api/v3/moved", Lane::foreground));
  ASSERT_FALSE(result.has_value());
  // The reply has an empty body, so the error ends right after the colon and space.
  EXPECT_EQ(result.error(), "HTTP 302 Found for https://api.coingecko.com/api/v3/moved: ");
  // The target has a 200 reply registered in the constructor, so a followed redirect would succeed
  // and be counted here.
  EXPECT_EQ(fake.request_count("/api/v3/ping"), 0u);
}

// With 150 of Binance's 600 tokens left, a klines fetch of weight 5 waits in scan but not in live.
TEST_F(FetchTest, LaneOfTheFetch) {
  const std::string klines = "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT";
  struct LaneCase {
    const char* name;
    std::optional<Lane> outer;  // the caller's own scope, if any
    bool current_lane;          // get_in_current_lane instead of get with live
    bool want_wait;
  };
  // Outside any scope get_in_current_lane must behave as scan, unlike a plain acquire, which falls
  // back to live.
  const LaneCase cases[] = {
      {"given_live", std::nullopt, false, false},
      {"unscoped_job_runs_in_scan", std::nullopt, true, true},
      {"caller_in_foreground", Lane::foreground, true, false},
      {"caller_in_scan", Lane::scan, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // Takes 450 of 600 in the live lane, which may go down into scan's reserve and so does not
    // wait. A fetch of 5 would then leave 145, below the 150 that scan must keep.
    run(limiter->acquire(limiter->bucket(VenueId::binance), 450));
    // An Asio awaitable does not start until it is awaited, so the work built here first runs
    // inside the scope chosen on the next line and sees that lane.
    auto work = c.current_lane ? fetch::get_in_current_lane(*limiter, klines) : fetch::get(*limiter, klines, Lane::live);
    const auto result = c.outer ? run(Lane::scope(*c.outer, std::move(work))) : run(std::move(work));
    ASSERT_TRUE(result.has_value()) << result.error();
    // restart() set the clock to minute_start_ms, so any later reading means that the fetch had to
    // wait.
    EXPECT_EQ(time->now_ms() > testing::minute_start_ms, c.want_wait);
  }
}

}  // namespace
}  // namespace kestrune::limits
