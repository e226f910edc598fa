#include "bt/coingecko/coingecko_client.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bt/coingecko_rig.hpp"
#include "bt/offline_scope.hpp"

namespace kestrune::bt::testing::coingecko_client_test {
namespace {

constexpr auto markets_path = "/coins/markets?vs_currency=usd&ids=abc-coin";
constexpr auto markets_route = "/api/v3/coins/markets";
constexpr auto search_path = "/search?query=abc";
constexpr auto search_route = "/api/v3/search";
constexpr auto paused_65 = "CoinGecko rate limit (cooling down for 65s)";

std::int64_t ms(net::Duration span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); }

// Moves the rig's clock to `at`, counted from when the helper was made.
struct Timeline {
  CoinGeckoRig& rig;
  net::Duration now{};
  void move_to(net::Duration at) {
    if (at > now) {
      rig.advance(at - now, at - now);
      now = at;
    }
  }
};

TEST(CoinGeckoGet, RequestsLeaveTwoAndAHalfSecondsApart) {
  struct Case {
    const char* name;
    std::vector<net::Duration> starts;  // when each call is made
    std::vector<net::Duration> leaves;  // when each request reaches CoinGecko
  };
  const Case cases[] = {
      {"three made together: one every 2.5 s", {0s, 0s, 0s}, {0s, 2500ms, 5s}},
      {"made 10 s after the last left: sent at once", {0s, 10s}, {0s, 10s}},
      {"made 1 s after the last left: waits 1.5 s", {0s, 1s}, {0s, 2500ms}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    CoinGeckoRig rig;
    Timeline time{rig};
    std::vector<Started<JsonAnswer>> calls;
    const auto start_due = [&](net::Duration until) {
      while (calls.size() < test.starts.size() && test.starts[calls.size()] <= until) {
        time.move_to(test.starts[calls.size()]);
        calls.push_back(rig.get(markets_path));
      }
    };
    for (std::size_t sent = 0; sent < test.leaves.size(); ++sent) {
      const auto at = test.leaves[sent];
      start_due(at - 1ms);
      if (at >= 1ms) {
        time.move_to(at - 1ms);
        rig.settle();
        EXPECT_EQ(rig.fake.total(), sent) << "a request left before " << ms(at) << " ms";
      }
      time.move_to(at);
      start_due(at);
      EXPECT_TRUE(rig.wait_for([&] { return rig.fake.total() > sent; })) << "nothing left at " << ms(at) << " ms";
      EXPECT_EQ(rig.fake.total(), sent + 1) << ms(at) << " ms";
    }
    for (const auto& call : calls) {
      const auto answer = rig.finish(call);
      EXPECT_TRUE(answer && answer->is_array()) << error_of(answer);
    }
  }
}

// A 429 pauses every request of the client for 65 s from its arrival; a refused call sends nothing.
TEST(CoinGeckoGet, A429PausesEveryRequestFor65Seconds) {
  struct Case {
    const char* name;
    net::Duration after;  // from the 429's arrival to the next call
    std::string error;    // empty: the call is sent and answered
  };
  const Case cases[] = {
      {"10 s later: 55 s left", 10s, "CoinGecko rate limit (cooling down for 55s)"},
      {"0.1 s later: 64.9 s left reads 64", 100ms, "CoinGecko rate limit (cooling down for 64s)"},
      {"65 s later: the pause is over", 65s, ""},
      {"66 s later", 66s, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    CoinGeckoRig rig;
    rig.fake.fail(search_route, 429);
    EXPECT_EQ(error_of(rig.finish(rig.get(search_path))), paused_65);
    rig.advance(test.after, std::min<net::Duration>(test.after, 1s));
    // Refused or sent, the call ends without time moving on.
    const auto next = rig.get(markets_path);
    ASSERT_TRUE(rig.wait_for([&] { return next.done(); }));
    const auto& answer = **next.answer;
    if (test.error.empty()) {
      EXPECT_TRUE(answer && answer->is_array()) << error_of(answer);
    } else {
      EXPECT_EQ(error_of(answer), test.error);
    }
    EXPECT_EQ(rig.fake.count(markets_route), test.error.empty() ? 1u : 0u);
  }
}

// The pause is checked before the gate: a call already waiting there when a 429 arrives is still sent, while a
// call made after it is refused.
TEST(CoinGeckoGet, ACallWaitingAtTheGateWhenA429ArrivesIsStillSent) {
  CoinGeckoRig rig;
  Timeline time{rig};
  rig.fake.fail(search_route, 429);
  const auto refused = rig.get(search_path);
  const auto waiting = rig.get(markets_path);
  ASSERT_TRUE(rig.wait_for([&] { return refused.done() && rig.clock().sleepers() == 1; }));
  EXPECT_EQ(error_of(**refused.answer), paused_65);

  time.move_to(1s);
  const auto late = rig.get(markets_path);
  ASSERT_TRUE(rig.wait_for([&] { return late.done(); }));
  EXPECT_EQ(error_of(**late.answer), "CoinGecko rate limit (cooling down for 64s)");

  time.move_to(2500ms);
  ASSERT_TRUE(rig.wait_for([&] { return waiting.done(); }));
  EXPECT_TRUE(**waiting.answer) << error_of(**waiting.answer);
  EXPECT_EQ(rig.fake.count(markets_route), 1u);
}

// Every other answer that is no JSON value fails alone: no pause follows, the next call 2.5 s later is sent.
TEST(CoinGeckoGet, OtherStatusesAndUnreadableBodiesFailWithoutAPause) {
  struct Case {
    const char* name;
    int status;        // 200: the body below is sent
    std::string body;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"not found", 404, "", "CoinGecko HTTP 404 Not Found"},
      {"server error", 503, "", "CoinGecko HTTP 503 Service Unavailable"},
      {"a code without a phrase", 599, "", "CoinGecko HTTP 599 <unknown status code>"},
      {"not JSON", 200, "<html>busy</html>", "error decoding response body: syntax error"},
      {"nested 32 deep: read", 200, std::string(32, '[') + std::string(32, ']'), ""},
      {"nested 33 deep", 200, std::string(33, '[') + std::string(33, ']'), "error decoding response body: too deep"},
      {"nested 200 deep", 200, std::string(200, '[') + std::string(200, ']'), "error decoding response body: too deep"},
      {"a 70 MiB body", 200, "[" + std::string(std::size_t{70} << 20, ' ') + "]", "response too large"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    CoinGeckoRig rig;
    if (test.status == 200) {
      rig.fake.set(search_route, test.body);
    } else {
      rig.fake.fail(search_route, test.status);
    }
    const auto answer = rig.finish(rig.get(search_path));
    if (test.error.empty()) {
      EXPECT_TRUE(answer) << error_of(answer);
    } else {
      EXPECT_EQ(error_of(answer), test.error);
    }
    const auto next = rig.finish(rig.get(markets_path));
    EXPECT_TRUE(next) << error_of(next);
    EXPECT_EQ(rig.fake.total(), 2u);
  }
}

// A request that never reaches CoinGecko fails with the HTTP client's own error and starts no pause. It took its
// turn at the gate, so the next call still waits out the spacing.
TEST(CoinGeckoGet, AnUnreachableServiceFailsWithTheClientsErrorAndNoPause) {
  CoinGeckoRig rig;
  Timeline time{rig};
  auto unreachable = rig.fake.overrides();
  unreachable.connect_to.insert_or_assign("api.coingecko.com:443", "127.0.0.1:1");
  net::set_net_overrides(unreachable);
  const auto failed = rig.get(markets_path);
  ASSERT_TRUE(rig.wait_for([&] { return failed.done(); }));
  const auto error = error_of(**failed.answer);
  EXPECT_NE(error.find("connect"), std::string::npos) << error;

  net::set_net_overrides(rig.fake.overrides());
  time.move_to(1s);
  const auto next = rig.get(markets_path);
  time.move_to(2499ms);
  rig.settle();
  EXPECT_EQ(rig.fake.total(), 0u) << "the failed request gave up its turn";
  time.move_to(2500ms);
  ASSERT_TRUE(rig.wait_for([&] { return next.done(); }));
  EXPECT_TRUE(**next.answer) << error_of(**next.answer);
}

// Offline, a call fails at once whatever the client is doing (a pause running, another call at the gate), sends
// nothing and leaves the gate where the last sent request put it.
TEST(CoinGeckoGet, OfflineRefusesAtOnceAndLeavesTheGateAlone) {
  constexpr auto refused = "offline mode: not fetching CoinGecko";
  CoinGeckoRig rig;
  Timeline time{rig};
  const auto offline_call = [&] {
    OfflineScope offline;
    const auto call = rig.get(markets_path);
    EXPECT_TRUE(rig.wait_for([&] { return call.done(); }));
    return call.done() ? error_of(**call.answer) : "never answered";
  };

  rig.fake.fail(search_route, 429);
  const auto paused = rig.get(search_path);
  const auto waiting = rig.get(markets_path);
  ASSERT_TRUE(rig.wait_for([&] { return paused.done() && rig.clock().sleepers() == 1; }));
  time.move_to(1s);
  EXPECT_EQ(offline_call(), refused) << "in a pause, with a call at the gate";
  time.move_to(2500ms);
  ASSERT_TRUE(rig.wait_for([&] { return waiting.done(); }));
  EXPECT_EQ(rig.fake.total(), 2u);

  // The pause is over. Had the offline call at 70 s taken a turn, the call at 72.5 s would wait until 73.5 s.
  time.move_to(70s);
  EXPECT_EQ(offline_call(), refused);
  time.move_to(72500ms);
  const auto after = rig.get(markets_path);
  EXPECT_TRUE(rig.wait_for([&] { return after.done(); })) << "the offline call moved the gate";
  EXPECT_EQ(rig.fake.total(), 3u);
}

// A call aborted while it waits out the spacing gives the gate back: the next one leaves when it would have.
TEST(CoinGeckoGet, AnAbortedCallGivesTheGateBack) {
  CoinGeckoRig rig;
  Timeline time{rig};
  const auto first = rig.get(markets_path);
  const auto aborted = rig.get(markets_path);
  const auto next = rig.get(markets_path);
  ASSERT_TRUE(rig.wait_for([&] { return first.done() && rig.clock().sleepers() == 1; }));
  time.move_to(1s);
  aborted.task.abort();
  ASSERT_TRUE(rig.wait_for([&] { return aborted.task.is_finished(); }));
  EXPECT_FALSE(aborted.done());
  time.move_to(2499ms);
  rig.settle();
  EXPECT_EQ(rig.fake.total(), 1u) << "the spacing was lost with the aborted call";
  time.move_to(2500ms);
  EXPECT_TRUE(rig.wait_for([&] { return next.done(); }));
  EXPECT_EQ(rig.fake.total(), 2u);
}

}  // namespace
}  // namespace kestrune::bt::testing::coingecko_client_test
