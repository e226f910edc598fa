// The funding download against the Binance history fake on virtual time, and the reader of its elements.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bt/db/series.hpp"
#include "bt/ingest/funding_rows.hpp"
#include "bt/ingest/ingest_funding.hpp"
#include "bt/ingest_rig.hpp"

namespace kestrune::bt::testing {
namespace ingest_funding_test {

using fakes::FakeReply;

// `count` settlements a minute apart from `first_ms`.
std::string funding_body(std::int64_t first_ms, std::int64_t count) {
  // The comma goes in front of every element but the first, so a count of 0 gives "[]". The time
  // is a bare integer and the rate is quoted text, the only forms parse_funding_row takes.
  std::string body = "[";
  for (std::int64_t n = 0; n < count; ++n) {
    body += fmt::format(R"({}{{"symbol":"BTCUSDT","fundingTime":{},"fundingRate":"0.0001","markPrice":"1"}})",
                        n == 0 ? "" : ",", first_ms + n * minute_ms);
  }
  return body + "]";
}
// Only the text is set, so the reply keeps its default status; the 404 case below builds its reply
// by hand for that reason.
FakeReply body(std::string text) { return FakeReply{.body = std::move(text)}; }

// An element is accepted only with an integer fundingTime and a text fundingRate. The array case
// holds neither field and reports "bad fundingTime", so the time is judged before the rate.
TEST(ParseFundingRow, ReadsAnIntegerTimeAndATextRate) {
  struct Row {
    const char* element;
    // Empty means the element must be refused with the text in `error`.
    std::optional<db::FundingSettlement> want;
    std::string error{};
  };
  // 9223372036854775807 is the largest int64 and still passes; one more no longer fits and is
  // refused. 1.7e12 is a whole number, but Boost.JSON reads an exponent as a double, so it does
  // not count as an integer time. Time 0 and negative rates are valid values.
  const Row cases[] = {
      {R"({"fundingTime":1700000000000,"fundingRate":"0.0001","markPrice":"5"})", {{1700000000000, 0.0001}}},
      {R"({"fundingRate":"-0.00025","fundingTime":0})", {{0, -0.00025}}},
      {R"({"fundingTime":9223372036854775807,"fundingRate":"1e-4"})", {{9223372036854775807, 1e-4}}},
      {R"({"fundingTime":1700000000000,"fundingRate":0.0001})", std::nullopt, "bad rate"},
      {R"({"fundingTime":1700000000000,"fundingRate":null})", std::nullopt, "bad rate"},
      {R"({"fundingTime":1700000000000})", std::nullopt, "bad rate"},
      {R"({"fundingTime":"1700000000000","fundingRate":"0.0001"})", std::nullopt, "bad fundingTime"},
      {R"({"fundingTime":1.7e12,"fundingRate":"0.0001"})", std::nullopt, "bad fundingTime"},
      {R"({"fundingTime":9223372036854775808,"fundingRate":"0.0001"})", std::nullopt, "bad fundingTime"},
      {R"({"fundingRate":"0.0001"})", std::nullopt, "bad fundingTime"},
      {R"([1700000000000,"0.0001"])", std::nullopt, "bad fundingTime"},
      {R"({"fundingTime":1,"fundingRate":""})", std::nullopt, "cannot parse float from empty string"},
      {R"({"fundingTime":1,"fundingRate":"0.1%"})", std::nullopt, "invalid float literal"},
      {R"x({"fundingTime":1,"fundingRate":"nan(1)"})x", std::nullopt, "invalid float literal"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.element);
    // Boost's parse throws on malformed JSON, so each element here has to be valid JSON and only
    // its content may be wrong.
    const auto got = parse_funding_row(boost::json::parse(test.element));
    if (test.want) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *test.want);
    } else {
      // error() may only be called when there is no value, so an unexpected success is compared as
      // "a settlement" and shows up in the failure message.
      EXPECT_EQ(got ? "a settlement" : got.error(), test.error);
    }
  }
}

// One bad element drops the whole page. The second element has a bad rate and the third a bad
// time, and the rate's error is the one returned because it comes first.
TEST(CollectFundingRows, GivesThePageOrTheFirstBadElementsError) {
  const auto page = boost::json::parse(R"([{"fundingTime":2,"fundingRate":"0.1"},{"fundingTime":1,"fundingRate":"x"},)"
                                       R"({"fundingTime":"3","fundingRate":"0.1"}])");
  EXPECT_EQ(collect_funding_rows(page.as_array()).error(), "invalid float literal");
  const auto good = boost::json::parse(R"([{"fundingTime":2,"fundingRate":"0.1"},{"fundingTime":1,"fundingRate":"0.2"}])");
  // Times 2 and 1 come back as sent: the reader does not sort a page.
  EXPECT_EQ(collect_funding_rows(good.as_array()).value(),
            (std::vector<db::FundingSettlement>{{2, 0.1}, {1, 0.2}}));
}

// One download and what it must leave behind. The defaults ask for 01:00 to 22:00 with the clock
// at 23:00 of the same day, and a case names only what differs.
struct Case {
  const char* name;
  std::int64_t now = at(23);
  std::int64_t from = at(1);
  std::int64_t to = at(22);
  // Replies in the order of the requests; left empty, the fake answers from its own history.
  std::vector<FakeReply> script{};
  std::vector<std::int64_t> asked;  // startTime of each request
  std::string error{};
  std::size_t stored = 0;
  // Ranges recorded after the first run; they stay empty when a gap was not finished.
  std::vector<db::TimeRange> covered{};
};

TEST(IngestFunding, StoresEachPageAndCoversAGapOnceItEnds) {
  // The 1000th settlement of a page that starts at 01:00, which is 17:39. It lies before 22:00, so
  // the gap is still open after that page and the next request starts at `last + 1`.
  const auto last = at(1) + 999 * minute_ms;
  // A page of 1000 is followed by another request, while a shorter one ends the gap. Pages already
  // stored survive a later error, but coverage is written only when the gap ends. In the case with
  // settlements outside the gap, the page holds 00:59, 01:00 and 01:01 for a gap from 01:00 to
  // 02:00, so two are stored.
  const Case cases[] = {
      {.name = "1000 settlements, then an empty page: two requests",
       .script = {body(funding_body(at(1), 1000)), body("[]")}, .asked = {at(1), last + 1}, .stored = 1000,
       .covered = {{at(1), at(22)}}},
      {.name = "a range without settlements: one request, covered", .from = at(1), .to = at(7), .asked = {at(1)},
       .covered = {{at(1), at(7)}}},
      {.name = "the settlements of the fake's history", .from = at(0), .asked = {at(0)}, .stored = 3,
       .covered = {{at(0), at(22)}}},
      {.name = "to in the future covers up to now, unfloored", .now = at(23) + 12'345, .from = at(20),
       .to = at(23, 30), .asked = {at(20)}, .covered = {{at(20), at(23) + 12'345}}},
      {.name = "settlements outside the gap are not stored", .from = at(1), .to = at(2),
       .script = {body(funding_body(at(0, 59), 3))}, .asked = {at(1)}, .stored = 2, .covered = {{at(1), at(2)}}},
      {.name = "fundingRate as a number", .script = {body(R"([{"fundingTime":1699923600000,"fundingRate":0.0001}])")},
       .asked = {at(1)}, .error = "bad rate"},
      {.name = "fundingTime as text",
       .script = {body(R"([{"fundingTime":"1699923600000","fundingRate":"0.0001"}])")}, .asked = {at(1)},
       .error = "bad fundingTime"},
      {.name = "a bad element on page 2 keeps page 1 and leaves the gap uncovered",
       .script = {body(funding_body(at(1), 1000)), body(R"([{"fundingRate":"0.1"}])")}, .asked = {at(1), last + 1},
       .error = "bad fundingTime", .stored = 1000},
      {.name = "a peer sending its page again ends with the paging error",
       .script = {body(funding_body(at(1), 1000)), body(funding_body(at(1), 1000))}, .asked = {at(1), last + 1},
       .error = "page did not advance past " + std::to_string(last + 1), .stored = 1000},
      {.name = "an answer that is no list", .script = {body(R"({"code":-1})")}, .asked = {at(1)},
       .error = R"(unexpected funding response: {"code":-1})"},
      {.name = "a 404 is the client's error", .script = {FakeReply{.status = 404, .body = "{}"}}, .asked = {at(1)},
       .error = "Binance HTTP 404 Not Found: {}"},
      {.name = "to at or before from asks nothing", .from = at(5), .to = at(5), .asked = {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new rig for each case gives an empty database and no earlier requests, so neither coverage
    // nor counts carry over.
    IngestRig rig(test.now);
    rig.binance.script("/fapi/v1/fundingRate", test.script);
    const auto result =
        rig.run(ingest_funding(rig.db, rig.clients.binance, "BTCUSDT", test.from, test.to, rig.wall()));
    if (test.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      EXPECT_EQ(result ? "success" : result.error(), test.error);
    }
    std::vector<std::int64_t> asked;
    // Values come in request order. A request without startTime would give "none", on which stoll
    // throws and the test fails.
    for (const auto& value : rig.query_values(rig.binance.server(), "/fapi/v1/fundingRate", "startTime")) {
      asked.push_back(std::stoll(value));
    }
    EXPECT_EQ(asked, test.asked);
    for (const auto& end : rig.query_values(rig.binance.server(), "/fapi/v1/fundingRate", "endTime")) {
      // The requested end is the last millisecond inside the range, cut at the clock. With `to` at
      // 23:30 and the clock at 23:00:12.345, endTime is one millisecond before the clock.
      EXPECT_EQ(std::stoll(end), std::min(test.to, test.now) - 1);
    }
    // The window is wider than the gaps, so a settlement stored from outside a gap, such as the
    // one at 00:59, would be counted here.
    const auto kept = rig.db.step(
        [](db::Connection& conn) { return db::load_funding_between(conn, "BTCUSDT", at(0) - 1, at(23)).value(); });
    EXPECT_EQ(kept.size(), test.stored);
    EXPECT_EQ(rig.coverage("BTCUSDT", "funding"), test.covered);
    // Only a successful run is repeated, since a failed one leaves its gap uncovered and would
    // rightly ask again. The second run must succeed without a single new request.
    if (result) {
      const auto sent = rig.sent();
      EXPECT_TRUE(rig.run(ingest_funding(rig.db, rig.clients.binance, "BTCUSDT", test.from, test.to, rig.wall())));
      EXPECT_EQ(rig.sent(), sent) << "a covered range is asked again";
    }
  }
}

}  // namespace ingest_funding_test
}  // namespace kestrune::bt::testing
