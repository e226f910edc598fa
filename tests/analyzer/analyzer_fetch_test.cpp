/*
 * Runs analyzer_fetch and analyzer_read against a scripted HTTP fake on a virtual clock, so
 * minutes of retry pauses cost little real time. A test queues replies for a path, runs the
 * coroutine, then checks the answer, the request count and the pauses between requests. Replies
 * are used up in order, and a request that finds none left gets a good answer, which is why
 * several counts are the scripted number plus one. The rig also holds the cancel flag, the
 * limiter, the events and the run's status, which the tests set or inspect around the call.
 */
#include "analyzer/analyzer_fetch.hpp"

#include <future>
#include <numeric>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "adapters/binance/binance_market_snapshots.hpp"
#include "analyzer/fetch_rig.hpp"
#include "limits/fetch.hpp"
#include "types/venue.hpp"

namespace kestrune::analyzer {
namespace {

using fakes::FakeReply;
using limits::JsonResult;

// Replies are scripted by path alone, while the fetches are given whole URLs.
const std::string info_path = "/fapi/v1/exchangeInfo";

class AnalyzerFetch : public testing::FetchRig {
protected:
  // Runs the coroutine to its end before returning, so requests and pauses can be checked straight
  // after the call.
  JsonResult fetch(std::string url = adapters::binance_exchange_info_url()) {
    return run_co(analyzer_fetch(std::move(url), ctx));
  }
  // The pauses taken after the first, second, … request, in ms.
  std::vector<std::int64_t> pauses() const {
    // Sleeps between the same two requests count as one entry with their sum: three waits of 800
    // ms before the first request give a single 2400.
    std::vector<std::int64_t> out;
    for (const auto& [after, ms] : time->slept_after()) {
      out.push_back(ms);
    }
    return out;
  }
  static std::vector<FakeReply> times(std::size_t count, FakeReply reply) { return std::vector<FakeReply>(count, reply); }
};

// Cut off inside the list, so the attempt fails in decoding and not by its status.
const FakeReply malformed{.body = "{\"symbols\":["};

TEST_F(AnalyzerFetch, ACancelledRunSendsNothing) {
  cancel->store(true);
  // The flag is looked at before the first request, not only between attempts.
  EXPECT_EQ(fetch(), std::unexpected(std::string("cancelled")));
  EXPECT_EQ(requests(), 0u);
}

TEST_F(AnalyzerFetch, WaitsOutBinancePressureShowingItOnce) {
  // Two seconds before the minute ends, with most of its weight spent: "weight" until the next minute.
  virtual_time.set_now(testing::rig_start_ms + 58'000);
  limiter->bucket(types::VenueId::binance)->note_used_weight(1500);
  // Checks the premise: without pressure the fetch would go straight out and the flags below would
  // mean nothing.
  ASSERT_EQ(limiter->binance_pressure(), "weight");
  const auto answer = fetch();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(events.waiting_flags(), (std::vector<bool>{true, false}));
  // After two checks, 1600 ms, the minute still has 400 ms to run, so a third is needed and the
  // wait comes to 2400 ms.
  EXPECT_EQ(pauses(), (std::vector<std::int64_t>{800 * 3})) << "checked every 800 ms, all before the request";
  EXPECT_EQ(requests(), 1u);
  EXPECT_FALSE(run.status().at("waiting").as_bool());
}

// Two requests waiting at once share the run's one flag: it shows false as soon as either goes on.
TEST_F(AnalyzerFetch, WaitingCallsShareTheFlag) {
  limiter->bucket(types::VenueId::binance)->pause(/*retry_after_ms=*/2000, /*banned=*/false);
  // Both coroutines are only spawned here; they make progress when run_until drives the context on
  // this thread. Calling get() before that would block the thread that has to do the work.
  auto first = boost::asio::co_spawn(context, analyzer_fetch(adapters::binance_exchange_info_url(), ctx),
                                     boost::asio::use_future);
  auto second = boost::asio::co_spawn(context, analyzer_fetch(adapters::binance_ticker_24h_url(false), ctx),
                                      boost::asio::use_future);
  const auto ready = [](auto& future) { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  ASSERT_TRUE(limits::testing::run_until(context, virtual_time, [&] { return ready(first) && ready(second); },
                                              std::chrono::seconds(90)));
  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
  // Each call reports its own start and end of waiting, so two calls give four events, the
  // repeated values included.
  EXPECT_EQ(events.waiting_flags(), (std::vector<bool>{true, true, false, false}));
}

struct PermanentCase {
  std::string_view name;
  std::string url;
  // Empty where the refusal has to come before any request is sent.
  std::vector<FakeReply> replies;
  // Only the start is compared, so a case can leave out the part of the message that follows.
  std::string_view error_start;
  std::size_t requests;
};

TEST_F(AnalyzerFetch, RefusalsComeBackAfterOneAttempt) {
  // The large body is a valid empty list padded with 50 * 2^20 spaces, 52,428,802 bytes in all, so
  // its size is the only reason to refuse it.
  const std::vector<PermanentCase> cases{
      {"client_error", adapters::binance_exchange_info_url(), {FakeReply{.status = 404, .body = "no"}},
       "HTTP 404 Not Found for https://fapi.binance.com/fapi/v1/exchangeInfo: no", 1},
      {"region_refused", adapters::binance_exchange_info_url(), {FakeReply{.status = 451, .body = "{}"}},
       "HTTP 451", 1},
      {"host_not_allowed", "https://example.com/fapi/v1/exchangeInfo", {}, "host not allowed", 0},
      {"too_large", adapters::binance_exchange_info_url(),
       {FakeReply{.body = "[" + std::string(50u << 20, ' ') + "]"}}, "response too large", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One rig serves all the cases and its request count keeps growing, so each case compares the
    // difference.
    const auto before = requests();
    fake.script(info_path, c.replies);
    const auto answer = fetch(c.url);
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with(c.error_start)) << answer.error();
    EXPECT_EQ(requests() - before, c.requests);
    // The record of pauses also spans the cases: a pause in an earlier one would still show here.
    EXPECT_TRUE(time->slept_after().empty()) << "no pause";
  }
}

// A reader's refusal of a body is a failed attempt like a body that is no JSON: paused after, then tried again.
TEST_F(AnalyzerFetch, AReaderRefusingABodyFailsItsAttempt) {
  fake.script(info_path, {FakeReply{.body = "[1]"}, FakeReply{.body = "[2]"}});
  std::vector<std::string> bodies;
  // The reader gets the body's text and decides whether the attempt succeeded. It refuses "[1]",
  // the road pauses 5000 ms, and "[2]" is accepted on the second request.
  const auto read = run_co(analyzer_read(adapters::binance_exchange_info_url(), ctx,
                                         [&bodies](std::string_view body) -> std::expected<void, std::string> {
                                           bodies.emplace_back(body);
                                           if (bodies.size() == 1) return std::unexpected(std::string("refused"));
                                           return {};
                                         }));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(bodies, (std::vector<std::string>{"[1]", "[2]"}));
  EXPECT_EQ(pauses(), (std::vector<std::int64_t>{5000}));
  EXPECT_EQ(requests(), 2u);
}

TEST_F(AnalyzerFetch, RetriesWithGrowingPauses) {
  // An answer that does not parse comes back from the limiter at once, so each is one attempt.
  fake.script(info_path, times(4, malformed));
  const auto answer = fetch();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The pause after attempt n is n * 5000 ms. Four failures give four pauses, and the fifth
  // request succeeds.
  EXPECT_EQ(pauses(), (std::vector<std::int64_t>{5000, 10000, 15000, 20000}));
  EXPECT_EQ(requests(), 5u);
  EXPECT_TRUE(events.events().empty()) << "no pressure, so no waiting shown";
}

// Server errors pass the limiter's own retries first; what still fails then is tried again by the road.
TEST_F(AnalyzerFetch, ServerErrorsAreRetriedPastTheLimiter) {
  fake.script(info_path, times(16, FakeReply{.status = 503, .body = "busy"}));
  const auto answer = fetch();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Sixteen scripted failures and one good answer; the count takes in the limiter's own retries as
  // well as the road's.
  EXPECT_EQ(requests(), 17u);
}

TEST_F(AnalyzerFetch, GivesUpAfterThirteenAttempts) {
  fake.script(info_path, times(12, malformed));
  // Queued behind the twelve malformed replies, so it answers the thirteenth and last attempt,
  // whose error is the one returned.
  fake.script(info_path, {FakeReply{.body = std::string(200, '[') + std::string(200, ']')}});  // too deep to read
  const auto answer = fetch();
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("error decoding response body")) << answer.error();
  EXPECT_EQ(requests(), 13u);
  const auto taken = pauses();
  EXPECT_EQ(taken, (std::vector<std::int64_t>{5000, 10000, 15000, 20000, 25000, 30000, 35000, 40000, 45000, 50000,
                                              55000, 60000}));
  // 5000 * (1 + 2 + … + 12) = 5000 * 78. The thirteenth failure is returned without a pause after
  // it.
  EXPECT_EQ(std::accumulate(taken.begin(), taken.end(), std::int64_t{0}), 390'000);
}

// 429 and 418 reach the road as the limiter's "rate limited (…)" after its own retries, and are tried again.
TEST_F(AnalyzerFetch, RateLimitAnswersAreRetried) {
  for (const int status : {429, 418}) {
    SCOPED_TRACE(status);
    const auto before = requests();
    fake.script(info_path, times(4, FakeReply{.status = status, .headers = {{"Retry-After", "1"}}, .body = "{}"}));
    const auto answer = fetch();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(requests() - before, 5u);
  }
  // The limiter called directly, without the road: it gives up within these four replies, since a
  // fifth request would have been answered well. This shows that the retries above went beyond the
  // limiter's.
  fake.script(info_path, times(4, FakeReply{.status = 429, .headers = {{"Retry-After", "1"}}, .body = "{}"}));
  EXPECT_EQ(run_co(limits::fetch::get(*limiter, adapters::binance_exchange_info_url(),
                                           limits::Lane::scan)),
            std::unexpected(std::string("rate limited (429 Too Many Requests)")));
}

TEST_F(AnalyzerFetch, ACancelDuringTheLongestPauseEndsWithinHalfASecond) {
  fake.script(info_path, times(13, malformed));
  // 330 s of pauses come before the twelfth; cancel 30 s into its 60.
  constexpr std::int64_t cancel_after_ms = 330'000 + 30'000;
  std::int64_t cancelled_at = 0;
  auto result = boost::asio::co_spawn(context, analyzer_fetch(adapters::binance_exchange_info_url(), ctx),
                                      boost::asio::use_future);
  const auto ready = [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  ASSERT_TRUE(limits::testing::run_until(context, virtual_time, [&] {
    // Sets the flag once, from inside the drive loop, and keeps the time for the check below.
    // Setting it before the loop would end the run before its first request.
    if (cancelled_at == 0 && virtual_time.now_ms() >= testing::rig_start_ms + cancel_after_ms) {
      cancel->store(true);
      cancelled_at = virtual_time.now_ms();
    }
    return ready();
  }, std::chrono::seconds(90)));
  EXPECT_EQ(result.get(), std::unexpected(std::string("cancelled")));
  EXPECT_EQ(requests(), 12u);
  // A pause slept in one piece would run on for 30 s more, so the flag has to be looked at during
  // the pause too.
  EXPECT_LE(virtual_time.now_ms() - cancelled_at, 500);
}

}  // namespace
}  // namespace kestrune::analyzer
