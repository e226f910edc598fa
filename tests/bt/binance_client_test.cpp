// What one call of the trainer's Binance client does with each kind of answer, on virtual time: when each of
// its requests leaves, when it ends and what it ends with.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bt/binance/binance_client.hpp"
#include "bt/binance_rig.hpp"
#include "fakes/fake_server.hpp"

namespace kestrune::bt::testing {
namespace binance_client_test {

using fakes::FakeReply;
using namespace std::chrono_literals;

// How a call must end: with the page, with no value, or with an error (the whole text, or its start).
struct Want {
  // The first kind is the default, so an empty Want asks for a page, which run() takes to be an
  // array of 10 rows, the number klines_url requests by default.
  enum class Kind { rows, absent, error, error_start } kind = Kind::rows;
  std::string text;
};
Want rows() { return {}; }
Want absent() { return {Want::Kind::absent, {}}; }
Want error(std::string text) { return {Want::Kind::error, std::move(text)}; }
// Compares only the start of the message and leaves the rest free, for errors that go on with
// details of the failure.
Want error_starting(std::string text) { return {Want::Kind::error_start, std::move(text)}; }

FakeReply answer(int status, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return FakeReply{.status = status, .headers = std::move(headers), .body = std::move(body)};
}
// Without a value the header is left out altogether, which is a different input from a header that
// cannot be read.
FakeReply rate_limited(int status, std::optional<std::string> retry_after) {
  return retry_after ? answer(status, "{}", {{"retry-after", *retry_after}}) : answer(status, "{}");
}
// The client meets this as a transport failure, not as an HTTP status.
FakeReply dropped() { return FakeReply{.drop = true}; }
// `count` answers of `status`, the n-th with the body "busy n".
std::vector<FakeReply> busy(int count, int from = 1) {
  std::vector<FakeReply> out;
  // Numbering the bodies shows which answer an error was built from: busy(4, 4) gives "busy 4" to
  // "busy 7", so it can follow three other failures.
  for (int n = from; n < from + count; ++n) {
    out.push_back(answer(503, "busy " + std::to_string(n)));
  }
  return out;
}
std::vector<FakeReply> repeated(int count, const FakeReply& reply) { return std::vector<FakeReply>(count, reply); }
std::vector<FakeReply> joined(std::vector<FakeReply> first, const std::vector<FakeReply>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The brackets balance, so the text is valid JSON and only its depth can be the reason for a
// refusal.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Case {
  const char* name;
  std::vector<FakeReply> script;              // the klines path's next answers, before the generated ones
  std::optional<std::int64_t> used_weight{};  // what the generated answers report
  // Has no effect when as_json is set, because binance_get_json takes no such argument.
  bool missing_ok = true;
  bool as_json = false;                       // through binance_get_json
  std::vector<int> sent_at_s;                 // when each request left, in seconds of virtual time
  // Later than the last request when the call still pauses after its answer, as it does after a
  // high used weight.
  int ended_at_s = 0;
  Want want;
};

// The back-off after the first to the sixth failure is 1, 2, 4, 8, 16 and 32 s; a 429 without a usable
// "retry-after" waits 10 s after the first, 20 s after the second, and so on.
const std::vector<int> backed_off{0, 1, 3, 7, 15, 31, 63};
// Running sums of the waits: 10, then 10 + 20 = 30, up to 150 + 60 = 210. The seventh refusal, at
// 210 s, ends the call with no further wait.
const std::vector<int> rate_limit_turns{0, 10, 30, 60, 100, 150, 210};

// Plays one case on a rig of its own, so no permit, script or clock time carries over. The script
// is used up first and generated pages follow, which is why a single scripted 429 ends in rows().
void run(const Case& test) {
  SCOPED_TRACE(test.name);
  BinanceRig rig;
  rig.fake.set_used_weight(test.used_weight);
  rig.fake.script("/fapi/v1/klines", test.script);
  // Only spawns the call. It makes progress while run_out waits and moves the clock, so the answer
  // must not be read before that loop.
  const auto& call = rig.start(rig.client, klines_url(), test.missing_ok, test.as_json);
  std::vector<int> sent_at_s;
  for (const auto at : rig.run_out()) {
    // The clock moves in steps of one second here, so the cast to whole seconds loses nothing.
    sent_at_s.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(at).count()));
  }
  EXPECT_EQ(sent_at_s, test.sent_at_s);
  EXPECT_EQ(call.ended, std::chrono::seconds(test.ended_at_s));
  // The times above are compared without stopping, so a wrong schedule is reported in full; from
  // here on the answer is dereferenced and has to exist.
  ASSERT_TRUE(call.done());
  // Two layers: the outer one tells an error from success, the inner one a page from no value.
  // Each is checked before the next is opened.
  const auto& got = *call.answer;
  switch (test.want.kind) {
    case Want::Kind::rows:
      ASSERT_TRUE(got.has_value()) << got.error();
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ((*got)->as_array().size(), 10u);
      break;
    case Want::Kind::absent:
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_FALSE(got->has_value());
      break;
    case Want::Kind::error:
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), test.want.text);
      break;
    case Want::Kind::error_start:
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().starts_with(test.want.text)) << got.error();
      break;
  }
}

// The limit itself is still free: 2000 ends at 0 s and 2001 at 10 s. The pause comes after the
// only request, so it shows in ended_at_s and not in sent_at_s.
TEST(BinanceGet, PausesAfterAnAnswerReportingMoreThan2000UsedWeight) {
  const Case cases[] = {
      {.name = "2000 returns at once", .used_weight = 2000, .sent_at_s = {0}, .ended_at_s = 0, .want = rows()},
      {.name = "2001 returns 10 s later", .used_weight = 2001, .sent_at_s = {0}, .ended_at_s = 10, .want = rows()},
      {.name = "no header returns at once", .sent_at_s = {0}, .ended_at_s = 0, .want = rows()},
  };
  for (const auto& test : cases) {
    run(test);
  }
}

// A usable header replaces the growing wait and is capped, so 300 becomes 120 s; with 0 both
// requests carry the same time. A negative number or a date counts as no header and falls back to
// 10 s a turn. A 418 is handled like a 429.
TEST(BinanceGet, WaitsOutRateLimitsAndGivesUpAfterTheSeventh) {
  const Case cases[] = {
      {"429 retry-after 5 waits 5 s", {rate_limited(429, "5")}, {}, true, false, {0, 5}, 5, rows()},
      {"429 retry-after 300 waits 120 s", {rate_limited(429, "300")}, {}, true, false, {0, 120}, 120, rows()},
      {"429 retry-after +7 waits 7 s", {rate_limited(429, "+7")}, {}, true, false, {0, 7}, 7, rows()},
      {"429 retry-after 0 goes again at once", {rate_limited(429, "0")}, {}, true, false, {0, 0}, 0, rows()},
      {"429 retry-after -5 waits as if it had none", {rate_limited(429, "-5")}, {}, true, false, {0, 10}, 10,
       rows()},
      {"seven 429 with a date wait 10 s a turn more, then fail",
       repeated(7, rate_limited(429, "Wed, 21 Oct 2026 07:28:00 GMT")), {}, true, false, rate_limit_turns, 210,
       error("Binance rate limit (HTTP 429 Too Many Requests) persisted")},
      {"seven 418 fail alike", repeated(7, rate_limited(418, std::nullopt)), {}, false, true, rate_limit_turns, 210,
       error("Binance rate limit (HTTP 418 I'm a teapot) persisted")},
  };
  for (const auto& test : cases) {
    run(test);
  }
}

// Both kinds of failure share one count: drops at 0, 1 and 3 s and 503s at 7, 15, 31 and 63 s make
// seven, and the error is that of the last. Six failures still leave the seventh request, at 63 s,
// to succeed.
TEST(BinanceGet, BacksOffFromServerAndTransportFailuresSevenRequestsAtMost) {
  const Case cases[] = {
      {"seven 503 fail with the seventh body", busy(7), {}, true, false, backed_off, 63,
       error("Binance HTTP 503 Service Unavailable: busy 7")},
      {"six 503 then the page", busy(6), {}, true, false, backed_off, 63, rows()},
      {"three drops and four 503 count together", joined(repeated(3, dropped()), busy(4, 4)), {}, true, false,
       backed_off, 63, error("Binance HTTP 503 Service Unavailable: busy 7")},
      {"seven drops fail as a network error", repeated(7, dropped()), {}, true, false, backed_off, 63,
       error_starting("network error: ")},
  };
  for (const auto& test : cases) {
    run(test);
  }
}

// None of these answers is retried, hence one request at 0 s in each case. Of the refusals,
// missing_ok turns only 400 and 404 into no value. The unreadable page at weight 2500 ends at 0 s,
// so a body that fails to parse skips the pause. The 70 MiB of blanks fails by size and not as bad
// JSON.
TEST(BinanceGet, RefusalsAndUnreadableBodiesEndTheCallAtOnce) {
  const std::string invalid_symbol = R"({"code":-1121,"msg":"Invalid symbol."})";
  const Case cases[] = {
      {"404 with missing_ok has no value", {answer(404, invalid_symbol)}, {}, true, false, {0}, 0, absent()},
      {"400 with missing_ok has no value", {answer(400, invalid_symbol)}, {}, true, false, {0}, 0, absent()},
      {"404 through binance_get_json fails with its body", {answer(404, invalid_symbol)}, {}, false, true, {0}, 0,
       error("Binance HTTP 404 Not Found: " + invalid_symbol)},
      {"403 fails even with missing_ok", {answer(403, "WAF")}, {}, true, false, {0}, 0,
       error("Binance HTTP 403 Forbidden: WAF")},
      {"451 fails", {answer(451, "restricted")}, {}, false, true, {0}, 0,
       error("Binance HTTP 451 Unavailable For Legal Reasons: restricted")},
      {"a 200 that is no JSON fails at once, even at weight 2500",
       {answer(200, "<html>", {{"x-mbx-used-weight-1m", "2500"}})}, {}, true, false, {0}, 0,
       error_starting("error decoding response body: ")},
      {"a body 200 deep is refused", {answer(200, nested(200))}, {}, true, false, {0}, 0,
       error_starting("error decoding response body: ")},
      {"a 70 MiB body is refused", {answer(200, std::string(std::size_t{70} << 20, ' '))}, {}, true, false, {0}, 0,
       error("response too large")},
  };
  for (const auto& test : cases) {
    run(test);
  }
}

}  // namespace binance_client_test
}  // namespace kestrune::bt::testing
