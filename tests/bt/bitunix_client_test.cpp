#include "bt/bitunix/bitunix_client.hpp"

#include <boost/json/parse.hpp>

#include "bt/offline_scope.hpp"
#include "bt/bitunix_rig.hpp"

namespace kestrune::bt {
namespace {

using namespace std::chrono_literals;

// Seventy MiB: past the 64 MiB a body may have, refused by its stated length before a byte of it is read.
const std::string huge_body(70u << 20, ' ');
const std::string deep_body = std::string(200, '[') + std::string(200, ']');

struct AnswerCase {
  std::string name;
  std::vector<fakes::BitunixStep> steps;
  // After each failed request, past the 120 ms hold that every request has.
  std::vector<std::chrono::milliseconds> backoffs;
  // Empty: the last step's body comes back whole.
  std::string error;
  bool error_is_prefix = false;  // for the HTTP client's own words after it
};

std::vector<fakes::BitunixStep> then(std::vector<fakes::BitunixStep> first, const fakes::BitunixStep& last) {
  first.push_back(last);
  return first;
}

const fakes::BitunixStep ok = bitunix_reply(200, R"({"code":0,"data":[],"msg":"Success"})");
const std::vector<std::chrono::milliseconds> status_waits{800ms, 1600ms, 2400ms, 3200ms, 4000ms, 4800ms};
const std::vector<std::chrono::milliseconds> transport_waits{1s, 2s, 4s, 8s, 16s, 32s};

std::vector<AnswerCase> answer_cases() {
  return {
      {"envelope_code_fails_with_its_msg", {bitunix_reply(200, R"({"code":5,"msg":"bad symbol"})")}, {},
       R"(Bitunix error: "bad symbol")"},
      {"envelope_code_without_msg", {bitunix_reply(200, R"({"code":5,"data":[]})")}, {}, "Bitunix error: null"},
      // A negative code is an error too, and a msg that is no text is written as the JSON it is.
      {"negative_code_object_msg", {bitunix_reply(200, R"({"code":-1,"msg":{"why":[1,2]}})")}, {},
       R"(Bitunix error: {"why":[1,2]})"},
      // Only an integer code is read: a text, a fraction, a code past the 64-bit range, none at all, and a
      // body that is no object all pass.
      {"code_text_zero_passes", {bitunix_reply(200, R"({"code":"0","data":[1]})")}, {}, ""},
      {"code_text_five_passes", {bitunix_reply(200, R"({"code":"5","msg":"x"})")}, {}, ""},
      {"code_fraction_passes", {bitunix_reply(200, R"({"code":1.5,"msg":"x"})")}, {}, ""},
      {"code_past_int64_passes", {bitunix_reply(200, R"({"code":9223372036854775808,"msg":"x"})")}, {}, ""},
      {"no_code_passes", {bitunix_reply(200, R"({"data":{"a":1}})")}, {}, ""},
      {"array_body_passes", {bitunix_reply(200, "[1,2]")}, {}, ""},
      {"code_zero_returns_whole_envelope", {ok}, {}, ""},
      {"not_found_fails_at_once", {bitunix_reply(404, R"({"code":0})")}, {}, "Bitunix HTTP 404 Not Found"},
      {"teapot_fails_at_once", {bitunix_reply(418)}, {}, "Bitunix HTTP 418 I'm a teapot"},
      {"forbidden_fails_at_once", {bitunix_reply(403)}, {}, "Bitunix HTTP 403 Forbidden"},
      {"unregistered_status", {bitunix_reply(399)}, {}, "Bitunix HTTP 399 <unknown status code>"},
      {"success_not_json_fails_at_once", {bitunix_reply(200, "<html>busy</html>")}, {},
       "error decoding response body: syntax error"},
      {"success_too_deep_fails_at_once", {bitunix_reply(200, deep_body)}, {},
       "error decoding response body: too deep"},
      {"success_too_large_fails_at_once", {bitunix_reply(200, huge_body)}, {}, "response too large"},
      {"three_429_then_answer", then(repeated(3, bitunix_reply(429)), ok), {800ms, 1600ms, 2400ms}, ""},
      {"seven_429", repeated(7, bitunix_reply(429)), status_waits, "Bitunix HTTP 429 Too Many Requests"},
      {"seven_503", repeated(7, bitunix_reply(503, "down")), status_waits, "Bitunix HTTP 503 Service Unavailable"},
      {"server_errors_mixed", then(then(repeated(1, bitunix_reply(500)), bitunix_reply(599)), ok), {800ms, 1600ms},
       ""},
      {"six_drops_then_answer", then(repeated(6, bitunix_drop()), ok), transport_waits, ""},
      {"seven_drops", repeated(7, bitunix_drop()), transport_waits, "network error: ", true},
      // Every failure counts towards the seven requests, whatever its kind.
      {"four_drops_three_429",
       then(then(then(repeated(4, bitunix_drop()), bitunix_reply(429)), bitunix_reply(429)), bitunix_reply(429)),
       {1s, 2s, 4s, 8s, 4000ms, 4800ms}, "Bitunix HTTP 429 Too Many Requests"},
      // The status back-off counts the call's requests, drops included.
      // A drop on a connection kept from an earlier answer is one failure too, however curl goes about it.
      {"503_then_drop_then_answer", then(then(repeated(1, bitunix_reply(503)), bitunix_drop()), ok), {800ms, 2s}, ""},
      {"drop_then_503_then_answer", then(then(repeated(1, bitunix_drop()), bitunix_reply(503)), ok), {1s, 1600ms}, ""},
  };
}

class BitunixAnswers : public ::testing::TestWithParam<AnswerCase> {};

// Each request's hold and back-off is measured to the millisecond: one ms short of it nothing is sent, at it
// the next request goes; the call ends with the row's answer after as many requests as the row has steps.
TEST_P(BitunixAnswers, WaitsAndEndsAsTheRowSays) {
  const auto& row = GetParam();
  BitunixRig rig;
  rig.fake.script(row.steps);
  auto call = rig.get_pairs();
  for (std::size_t sent = 1; sent <= row.backoffs.size() + 1; ++sent) {
    ASSERT_TRUE(rig.wait_for([&] { return rig.fake.sent() == sent; })) << "request " << sent;
    ASSERT_TRUE(rig.parked()) << "no hold after request " << sent;
    rig.advance(bitunix_answer_hold, bitunix_answer_hold);
    if (sent > row.backoffs.size()) {
      break;
    }
    ASSERT_TRUE(rig.parked()) << "no back-off after request " << sent;
    const auto backoff = row.backoffs[sent - 1];
    rig.advance(backoff - 1ms, backoff);
    rig.settle();
    ASSERT_EQ(rig.fake.sent(), sent) << "sent before its back-off of " << backoff.count() << " ms ended";
    rig.advance(1ms, 1ms);
  }
  const auto answer = rig.finish(call);
  rig.settle();
  EXPECT_EQ(rig.fake.sent(), row.steps.size());
  if (row.error.empty()) {
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, boost::json::parse(row.steps.back().reply.body));
  } else if (row.error_is_prefix) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with(row.error)) << answer.error();
    EXPECT_GT(answer.error().size(), row.error.size());
  } else {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), row.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BitunixAnswers, ::testing::ValuesIn(answer_cases()),
                         [](const auto& info) { return info.param.name; });

// Offline, a call refuses at once with its address and sends nothing.
TEST(BitunixOffline, RefusesAtOnceAndSendsNothing) {
  BitunixRig rig;
  OfflineScope offline;
  auto call = rig.get_pairs();
  const auto answer = rig.finish(call);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "offline mode: not fetching https://fapi.bitunix.com/api/v1/futures/market/trading_pairs");
  rig.settle();
  EXPECT_EQ(rig.fake.sent(), 0u);
}

// The switch is read once a call: turned on during a back-off, the call still sends its next request.
TEST(BitunixOffline, ACallPastItsCheckRunsToItsEnd) {
  BitunixRig rig;
  rig.fake.script({bitunix_reply(429), ok});
  auto call = rig.get_pairs();
  ASSERT_TRUE(rig.wait_for([&] { return rig.fake.sent() == 1; }));
  ASSERT_TRUE(rig.parked());
  OfflineScope offline;
  rig.advance(bitunix_answer_hold, bitunix_answer_hold);
  ASSERT_TRUE(rig.parked());
  rig.advance(800ms, 800ms);
  ASSERT_TRUE(rig.wait_for([&] { return rig.fake.sent() == 2; }));
  const auto answer = rig.answer_after_hold(call);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(rig.fake.sent(), 2u);
}

// Unscripted, the fake answers as Bitunix does: the pairs inside a code 0 envelope, and a request it cannot
// serve with a non-zero code under status 200, which the envelope check turns into the error.
TEST(BitunixGeneratedAnswers, PairsAndARefusedRequest) {
  BitunixRig rig;
  auto pairs = rig.get_pairs();
  const auto listed = rig.answer_after_hold(pairs);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->at("data"), boost::json::parse(fakes::bitunix_fake_pairs));
  auto refused = rig.get(bitunix_kline_url("ZKJUSDT", "2h", bitunix_rig_start_ms));
  const auto answer = rig.answer_after_hold(refused);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), R"(Bitunix error: "Parameter error")");
}

// A symbol is one query value however it is written: the fake reads back exactly what was asked.
TEST(BitunixUrls, ValuesArriveEncoded) {
  BitunixRig rig;
  auto call = rig.get(bitunix_kline_url("A&B/#?", "1m", 1234));
  (void)rig.answer_after_hold(call);
  const auto requests = rig.fake.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(fakes::query_value(requests[0], "symbol"), "A&B/#?");
  EXPECT_EQ(fakes::query_value(requests[0], "interval"), "1m");
  EXPECT_EQ(fakes::query_value(requests[0], "limit"), "200");
  EXPECT_EQ(fakes::query_value(requests[0], "endTime"), "1234");
  EXPECT_EQ(requests[0].path, "/api/v1/futures/market/kline");
}

}  // namespace
}  // namespace kestrune::bt
