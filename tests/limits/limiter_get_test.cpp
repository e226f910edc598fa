/*
 * One call of Limiter::get or get_external runs against scripted answers, and the tests check how
 * often it sends, how long it sleeps on the virtual clock, what it leaves in the bucket and what
 * its error says. failure_of and source_failure work out the kind of failure from the error text
 * alone. The wording pinned here is therefore part of their contract: a changed message can change
 * how a failure is classed.
 */
#include "limits/limiter.hpp"

#include "limits/limiter_fixture.hpp"
#include "support/log_capture.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrune::limits {
namespace {

using fakes::FakeReply;
using testing::LimiterFakeTest;
using kestrune::testing::LogCapture;
using testing::reply;
using testing::scripted;
using types::VenueId;

class LimiterGetTest : public LimiterFakeTest {
protected:
  // Runs one call to its end, with all its retries and waits, on the virtual clock.
  JsonResult get(VenueId venue, std::string url, double weight = 1) {
    return run(limiter->get(venue, std::move(url), weight));
  }

  LogCapture log;
};

struct RetryCase {
  const char* name;
  // A single reply stands for the same answer on every attempt, since scripted() repeats its last
  // one.
  std::vector<FakeReply> replies;
  std::string want;  // the JSON text of the value, or the error
  std::size_t want_attempts;
  // Every sleep of the call in order, in milliseconds, whether it waits out a pause or delays a
  // retry.
  std::vector<std::int64_t> want_sleeps;
  // The back-off still held by the bucket after the call. It stays 0 where no answer paused the
  // venue, as with a 503.
  std::int64_t want_backoff_ms;
  std::optional<GetFailure> want_failure = std::nullopt;  // what the error says of the source; none for an answer
};

TEST_F(LimiterGetTest, RetriesAndErrorsByStatus) {
  // 200 characters end on a two-byte one: the cut counts characters, not bytes.
  const std::string long_body = std::string(199, 'a') + "\xc3\xa9" + std::string(100, 'z');
  // A 429 or 418 pauses the bucket, so four attempts give only three sleeps: nothing acquires
  // after the last one. The back-off still doubles each time, 2000, 4000, 8000, 16000, even while
  // retry-after sets the sleeps to 3000. A retry-after of 0 is raised to 1000 ms, and one that is
  // no number falls back to the back-off of 2000. A 503 sleeps after every attempt, 500 ms longer
  // each time, so four attempts give four sleeps.
  const RetryCase cases[] = {
      // The pause is waited out by the next acquire; the success halves the back-off once.
      {"429_retry_after_0_then_ok", {reply(429, "", {{"retry-after", "0"}}), reply(200, R"({"a":1})")}, R"({"a":1})",
       2, {1000}, 1000},
      {"429_retry_after_not_a_number", {reply(429, "", {{"retry-after", "soon"}}), reply(200)}, "{}", 2, {2000}, 1000},
      {"429_every_time", {reply(429, "", {{"retry-after", "3"}})}, "rate limited (429 Too Many Requests)", 4,
       {3000, 3000, 3000}, 16000, GetFailure::rate_limited},
      // A first 418 bans for 120000 ms; further pauses double the back-off up to 300000 ms.
      {"418_every_time", {reply(418, "")}, "rate limited (418 I'm a teapot)", 4, {120000, 240000, 300000}, 300000,
       GetFailure::rate_limited},
      {"503_every_time", {reply(503, "down")}, "server error 503 Service Unavailable", 4, {500, 1000, 1500, 2000}, 0,
       GetFailure::server_error},
      {"503_then_ok", {reply(503), reply(200, "[1,2]")}, "[1,2]", 2, {500}, 0},
      {"404_once", {reply(404, long_body)},
       "HTTP 404 Not Found for {url}: " + std::string(199, 'a') + "\xc3\xa9", 1, {}, 0, GetFailure::refused},
      {"404_empty_body", {reply(404, "")}, "HTTP 404 Not Found for {url}: ", 1, {}, 0, GetFailure::refused},
      {"unregistered_status", {reply(399, "x")}, "HTTP 399 <unknown status code> for {url}: x", 1, {}, 0, GetFailure::refused},
      {"ok_but_not_json", {reply(200, "<html>")}, "error decoding response body: syntax error", 1, {}, 0,
       GetFailure::refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // The fake outlives restart() and counts requests by path, without the query, so each row
    // needs a path of its own to start from zero.
    const std::string path = std::string("/case/") + c.name;
    const std::string url = "https://api.bybit.com" + path + "?category=linear";
    fake.on(path, scripted(c.replies));
    std::string want = c.want;
    // The rows cannot hold the URL, which is built from their name, so they mark its place; 5 is
    // the length of "{url}".
    if (const auto at = want.find("{url}"); at != std::string::npos) {
      want.replace(at, 5, url);
    }

    const auto result = get(VenueId::bybit, url);
    // Value and error are compared as one text, so a call that ends the wrong way shows what it
    // did return.
    EXPECT_EQ(result ? boost::json::serialize(*result) : result.error(), want);
    EXPECT_EQ(fake.request_count(path), c.want_attempts);
    EXPECT_EQ(time->slept(), c.want_sleeps);
    EXPECT_EQ(limiter->bucket(VenueId::bybit)->backoff_ms(), c.want_backoff_ms);
    EXPECT_EQ(result ? std::nullopt : std::optional(failure_of(result.error())), c.want_failure);
  }
}

TEST_F(LimiterGetTest, TransportFailuresRetryWithGrowingDelays) {
  const auto result = get(VenueId::gate, "https://api.gateio.ws/api/v4/spot/tickers");
  ASSERT_FALSE(result.has_value());
  // The message comes from the HTTP client, so only a part that fits both "Connect" and "connect"
  // is looked for.
  EXPECT_NE(result.error().find("onnect"), std::string::npos) << result.error();
  // The nth delay is n times 400 ms, against n times 500 for a 503.
  EXPECT_EQ(time->slept(), (std::vector<std::int64_t>{400, 800, 1200, 1600}));
  EXPECT_EQ(failure_of(result.error()), GetFailure::unreachable);
}

TEST(SourceFailure, NamesTheSourceAndWhyItFailed) {
  // Transport errors keep their text in brackets after "unreachable", and a time-out counts as one
  // of them. A rate limit drops its status text. The other errors follow the name and a colon
  // unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Could not resolve host: api.coingecko.com", "CoinGecko unreachable (Could not resolve host: api.coingecko.com)"},
      {"Operation timed out after 15000 milliseconds", "CoinGecko unreachable (Operation timed out after 15000 milliseconds)"},
      {"rate limited (429 Too Many Requests)", "CoinGecko rate-limited"},
      {"server error 503 Service Unavailable", "CoinGecko: server error 503 Service Unavailable"},
      {"HTTP 404 Not Found for https://x/: gone", "CoinGecko: HTTP 404 Not Found for https://x/: gone"},
      {"error decoding response body: syntax error", "CoinGecko: error decoding response body: syntax error"},
      {"response too large", "CoinGecko: response too large"},
  };
  for (const auto& [error, said] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(source_failure("CoinGecko", error), said);
  }
}

// Too large is no transport failure: the same answer would come again, so it is sent once.
TEST_F(LimiterGetTest, BodyPastTheCapFailsOnceWithoutRetry) {
  // The body is 5002 bytes of valid JSON with status 200, so only the cap of 1000 bytes passed
  // below can make it fail.
  fake.on("/fapi/v1/ticker/24hr", reply(200, "[" + std::string(5000, ' ') + "]"));
  const auto result = run(limiter->get(VenueId::binance, "https://fapi.binance.com/fapi/v1/ticker/24hr", 1, 1000));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "response too large");
  EXPECT_EQ(fake.request_count("/fapi/v1/ticker/24hr"), 1u);
  EXPECT_TRUE(time->slept().empty());
}

TEST_F(LimiterGetTest, BanIsLoggedAsError) {
  fake.on("/fapi/v1/time", reply(418, ""));
  ASSERT_FALSE(get(VenueId::binance, "https://fapi.binance.com/fapi/v1/time").has_value());
  // The first 418 bans for 120000 ms, so the line with that number belongs to the first attempt.
  // It is searched for among all lines because the call goes on after it.
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "error kbw_lib::reliability::limiter IP BANNED (HTTP 418): no requests to this venue for 120000 ms"),
            lines.end());
}

TEST_F(LimiterGetTest, UsedWeightHeaderOnAnyStatus) {
  struct WeightCase {
    const char* name;
    FakeReply reply;
    // 0 means that the header was not taken at all: "17x0" must not be read as 17, nor a number
    // too large for 64 bits be clamped.
    std::int64_t want_used;
  };
  const WeightCase cases[] = {
      {"ok", reply(200, "{}", {{"x-mbx-used-weight-1m", "1700"}}), 1700},
      {"server_error", reply(503, "", {{"X-MBX-USED-WEIGHT-1M", "1700"}}), 1700},
      {"rate_limited", reply(429, "", {{"x-mbx-used-weight-1m", "1700"}, {"retry-after", "1"}}), 1700},
      {"signed", reply(200, "{}", {{"x-mbx-used-weight-1m", "+1700"}}), 1700},
      {"malformed", reply(200, "{}", {{"x-mbx-used-weight-1m", "17x0"}}), 0},
      {"fraction", reply(200, "{}", {{"x-mbx-used-weight-1m", "1700.5"}}), 0},
      {"too_large", reply(200, "{}", {{"x-mbx-used-weight-1m", "99999999999999999999"}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    const std::string path = std::string("/fapi/v1/weight_") + c.name;
    // The error rows give this reply to every attempt. The call's own result is dropped, since
    // only the counters matter here.
    fake.on(path, c.reply);
    (void)get(VenueId::binance, "https://fapi.binance.com" + path);
    EXPECT_EQ(limiter->recent_used_weight(VenueId::binance), c.want_used);
    // The window never counts less than the venue reports; requests add their own weight of 1.
    EXPECT_GE(limiter->bucket(VenueId::binance)->window_used(), c.want_used);
    // At most four attempts of weight 1 come on top of the reported 1700, so the window ends at
    // 1704 or less.
    EXPECT_LT(limiter->bucket(VenueId::binance)->window_used(), c.want_used + 5);
  }
}

TEST_F(LimiterGetTest, EveryFuturesDataAttemptIsCounted) {
  fake.on("/futures/data/openInterestHist", reply(503));
  // The weight is 0, so this shows that the count goes by requests sent and not by weight: four
  // attempts at a 503 count as 4.
  ASSERT_FALSE(get(VenueId::binance, "https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT", 0).has_value());
  EXPECT_EQ(limiter->futures_data_count(), 4u);
}

TEST_F(LimiterGetTest, ErrorTextsHideKeysInTheUrl) {
  fake.on("/api/v3/coins/markets", reply(404, "no such thing"));
  const auto result = run(limiter->get_external("https://api.coingecko.com/api/v3/coins/markets?x_cg_pro_api_key=SECRET&ids=btc"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "HTTP 404 Not Found for https://api.coingecko.com/api/v3/coins/markets?x_cg_pro_api_key=***&ids=btc: "
            "no such thing");
  // A 404 is not retried, so one of the five external tokens is gone.
  EXPECT_DOUBLE_EQ(limiter->external()->tokens(), 4);
}

}  // namespace
}  // namespace kestrune::limits
