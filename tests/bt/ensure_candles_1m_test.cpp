// The minute download of each source against the history fakes on virtual time: which pages it asks for, what
// it stores and covers, how it ends when the peer misbehaves, and the progress it reports.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bt/ingest/ensure_candles_1m.hpp"
#include "bt/ingest_pages.hpp"
#include "bt/ingest_rig.hpp"
#include "bt/offline_scope.hpp"

namespace kestrune::bt::testing {
namespace ensure_candles_1m_test {

using fakes::FakeReply;

constexpr std::int64_t minutes(std::int64_t n) { return n * minute_ms; }
// Default start of a case's range. Hours count on past midnight, so at(43) lies on the day after
// at(10).
const std::int64_t a = at(10);

// One download and what must be seen of it. An expectation left at its default is still checked:
// without `stored` no row may be kept, and without `covered` no coverage may exist. Only
// `first_stored` is skipped when unset. `to` defaults to `from`, which is an empty range, so a
// case has to set it.
struct Case {
  const char* name;
  std::string source = "binance";
  std::int64_t from = a;
  std::int64_t to = a;
  // Open time of the first minute in the fakes' history. When it lies 40 minutes into a gap of
  // 100, only 60 rows come back.
  std::int64_t listed = at(0);
  // Replies handed out in order, one for each request; once they run out, the fake answers from
  // its history.
  std::vector<FakeReply> binance_script{};
  std::vector<fakes::BitunixStep> bitunix_script{};
  std::optional<std::int64_t> fail_from{};  // minutes from here on cannot be stored
  // startTime of each Binance request, endTime of each Bitunix one.
  std::vector<std::int64_t> asked;
  std::string error{};  // none: success
  std::int64_t stored = 0;
  std::optional<std::int64_t> first_stored{};
  std::vector<db::TimeRange> covered{};
};

FakeReply body(std::string text) { return FakeReply{.body = std::move(text)}; }
fakes::BitunixStep bitunix_body(std::string text) { return {.reply = {.body = std::move(text)}}; }

// Nothing is covered before the call, so the whole range is a single gap. After a success the same
// call is made again and must send nothing. After an error part of the gap is still open and would
// rightly be asked for again, so the second call is left out.
void run(const Case& test) {
  SCOPED_TRACE(test.name);
  // The present lies after every `to` in the cases. The furthest is a + 1999 minutes, which is
  // at(43, 19), so the clock never shortens a range here.
  IngestRig rig(at(47), test.listed);
  const bool bitunix = test.source == "bitunix";
  // A Bitunix case gets the futures path as well, but it only receives an empty script there: its
  // requests are read from the other server below.
  const auto path = test.source == "spot" ? "/api/v3/klines" : "/fapi/v1/klines";
  rig.binance.script(path, test.binance_script);
  rig.bitunix.script(test.bitunix_script);
  if (test.fail_from) {
    // Inserts fail from this open time on, so pages before it are stored normally and the first
    // page that reaches it breaks off with "injected fault".
    rig.fail_inserts_from("candles_1m", "open_time", *test.fail_from);
  }
  const auto result = rig.run(ensure_candles_1m(std::nullopt, rig.db, rig.clients, "BTCUSDT", test.source, test.from,
                                                test.to, rig.wall()));
  if (test.error.empty()) {
    // The streamed error() is evaluated only when the check fails, so it is not read from a result
    // that holds success.
    EXPECT_TRUE(result) << result.error();
  } else {
    // A success where an error was expected is compared as the text "success", which keeps error()
    // from being called on it and makes the failure message readable.
    EXPECT_EQ(result ? "success" : result.error(), test.error);
  }
  std::vector<std::int64_t> asked;
  // A request is identified by the bound that moves from page to page: startTime for Binance,
  // which pages forward, and endTime for Bitunix, which pages backward.
  const auto values = bitunix ? rig.query_values(rig.bitunix.server(), "/api/v1/futures/market/kline", "endTime")
                              : rig.query_values(rig.binance.server(), path, "startTime");
  for (const auto& value : values) {
    asked.push_back(std::stoll(value));
  }
  EXPECT_EQ(asked, test.asked);
  // The other bound stays fixed: every Binance page ends 1 ms before the gap's end. With `to` at
  // 11:40 that is 11:39:59.999, which leaves out the minute opening at 11:40.
  if (!bitunix) {
    for (const auto& end : rig.query_values(rig.binance.server(), path, "endTime")) {
      EXPECT_EQ(std::stoll(end), bar_start(std::min(test.to, rig.now_ms()), minute_ms) - 1);
    }
  }
  // The window is wider than the range of any case, so a row wrongly kept outside the gap, such as
  // the one at 09:58, would raise the count.
  const auto kept = rig.stored("BTCUSDT", test.source, at(0), at(48));
  EXPECT_EQ(static_cast<std::int64_t>(kept.size()), test.stored);
  // A wrong count has already been reported by the line above; the check for empty only keeps
  // front() off an empty list.
  if (test.first_stored && !kept.empty()) {
    EXPECT_EQ(kept.front().open_time, *test.first_stored);
  }
  EXPECT_EQ(rig.coverage("BTCUSDT", test.source), test.covered);
  // It is coverage that has to stop the second call, not rows: a gap that stored nothing must stay
  // quiet too.
  if (result) {
    const auto sent = rig.sent();
    EXPECT_TRUE(rig.run(ensure_candles_1m(std::nullopt, rig.db, rig.clients, "BTCUSDT", test.source, test.from,
                                          test.to, rig.wall())));
    EXPECT_EQ(rig.sent(), sent) << "a covered range is asked again";
  }
}

// An answer without rows still covers the gap, so a time before the listing is not asked for
// again. On spot a 404 or a 400 counts as such an answer, while on futures a 404 is returned as an
// error and covers nothing.
TEST(EnsureCandles1m, PagesBinanceForwardFromEachGapsStart) {
  // In the first case row 1000 opens at a + 999 minutes, so the next page starts at a + 1000
  // minutes, and its 999 rows, being less than a full page, end the gap. When the peer repeats the
  // first page, the next start comes out as a + 1000 minutes again, the one just asked for, and
  // that is the paging error. Each page is stored and covered on its own, so a later failure
  // leaves the first 1000 minutes in place.
  const Case cases[] = {
      {.name = "1000 rows: the next page at the last open + 60000; 999 end the gap",
       .to = a + minutes(1999), .asked = {a, a + minutes(1000)}, .stored = 1999,
       .covered = {{a, a + minutes(1999)}}},
      {.name = "1000 rows reaching the gap's end ask no more", .to = a + minutes(1000), .asked = {a}, .stored = 1000,
       .covered = {{a, a + minutes(1000)}}},
      {.name = "a coin listed mid-gap: the page starts at the listing, the whole gap is covered",
       .to = a + minutes(100), .listed = a + minutes(40), .asked = {a}, .stored = 60, .first_stored = a + minutes(40),
       .covered = {{a, a + minutes(100)}}},
      {.name = "an empty first page covers the gap with no rows", .to = a + minutes(100), .listed = at(12),
       .asked = {a}, .covered = {{a, a + minutes(100)}}},
      {.name = "spot answering 404 covers the gap with no rows", .source = "spot", .to = a + minutes(100),
       .binance_script = {FakeReply{.status = 404, .body = "{}"}}, .asked = {a}, .covered = {{a, a + minutes(100)}}},
      {.name = "spot answering 400 covers the gap with no rows", .source = "spot", .to = a + minutes(100),
       .binance_script = {FakeReply{.status = 400, .body = R"({"code":-1121})"}}, .asked = {a},
       .covered = {{a, a + minutes(100)}}},
      {.name = "futures answering 404 is the client's error", .to = a + minutes(100),
       .binance_script = {FakeReply{.status = 404, .body = "{}"}}, .asked = {a},
       .error = "Binance HTTP 404 Not Found: {}"},
      {.name = "rows before and after the gap are not stored, nor covered", .to = a + minutes(2),
       .binance_script = {body(binance_klines_body(a - minutes(2), 5))}, .asked = {a}, .stored = 2,
       .first_stored = a, .covered = {{a, a + minutes(2)}}},
      {.name = "a peer sending its page again ends with the paging error", .to = a + minutes(1500),
       .binance_script = {body(binance_klines_body(a, 1000)), body(binance_klines_body(a, 1000))},
       .asked = {a, a + minutes(1000)}, .error = "page did not advance past " + std::to_string(a + minutes(1000)),
       .stored = 1000, .covered = {{a, a + minutes(1000)}}},
      {.name = "a futures answer that is no list", .to = a + minutes(10), .binance_script = {body(R"({"code":-1})")},
       .asked = {a}, .error = R"(unexpected klines response: {"code":-1})"},
      {.name = "a spot answer that is no list", .source = "spot", .to = a + minutes(10),
       .binance_script = {body("7")}, .asked = {a}, .error = "unexpected spot klines response: 7"},
      {.name = "a database failure on the second page keeps the first, covered", .to = a + minutes(1500),
       .fail_from = a + minutes(1000), .asked = {a, a + minutes(1000)}, .error = "injected fault", .stored = 1000,
       .covered = {{a, a + minutes(1000)}}},
  };
  for (const auto& test : cases) {
    run(test);
  }
}

// Paging runs down from the gap's end, so after a failure the covered part is the late end of the
// gap, where Binance leaves the early one.
TEST(EnsureCandles1m, PagesBitunixBackwardFromEachGapsEnd) {
  // [10:00, 14:00) is 240 minutes and a full page is 200. The first page reaches down to 10:40, so
  // the second ends 1 ms before that and only its last 40 rows lie in the gap. The peer that
  // ignores endTime sends 11:00 to 14:19 twice: 180 rows are kept, and the second page does not
  // get below 11:00, so the call ends with [11:00, 14:00) covered.
  const Case cases[] = {
      {.name = "[10:00, 14:00): 200 minutes to 13:59, then 40 of a page from 07:20 kept", .source = "bitunix",
       .from = at(10), .to = at(14), .asked = {at(14) - 1, at(10, 40) - 1}, .stored = 240,
       .first_stored = at(10), .covered = {{at(10), at(14)}}},
      {.name = "a page of 150 ends the gap", .source = "bitunix", .from = at(10), .to = at(14),
       .listed = at(11, 30), .asked = {at(14) - 1}, .stored = 150, .covered = {{at(10), at(14)}}},
      {.name = "an empty page covers the gap", .source = "bitunix", .from = at(10), .to = at(14), .listed = at(15),
       .asked = {at(14) - 1}, .covered = {{at(10), at(14)}}},
      {.name = "a peer ignoring endTime ends with the paging error, its rows in the gap stored", .source = "bitunix",
       .from = at(10), .to = at(14),
       .bitunix_script = {bitunix_body(bitunix_klines_body(at(11), 200)),
                          bitunix_body(bitunix_klines_body(at(11), 200))},
       .asked = {at(14) - 1, at(11) - 1}, .error = "page did not advance past " + std::to_string(at(11) - 1),
       .stored = 180, .first_stored = at(11), .covered = {{at(11), at(14)}}},
      {.name = "no list in data", .source = "bitunix", .from = at(10), .to = at(14),
       .bitunix_script = {bitunix_body(R"({"code":0,"data":{},"msg":"Success"})")}, .asked = {at(14) - 1},
       .error = "bad kline response"},
  };
  for (const auto& test : cases) {
    run(test);
  }
}

TEST(EnsureCandles1m, NeverAsksForTheRunningMinute) {
  for (const std::string source : {"binance", "bitunix"}) {
    SCOPED_TRACE(source);
    // The present is 13:20:30, half way through a minute. The range 13:00:20 to 14:00 therefore
    // becomes [13:00, 13:20): the start is rounded down to its minute and the end is cut at the
    // start of the running one.
    IngestRig rig(at(13, 20) + 30'000);
    ASSERT_TRUE(rig.run(ensure_candles_1m(std::nullopt, rig.db, rig.clients, "BTCUSDT", source, at(13) + 20'000,
                                          at(14), rig.wall())));
    const auto& server = source == "bitunix" ? rig.bitunix.server() : rig.binance.server();
    const auto path = source == "bitunix" ? "/api/v1/futures/market/kline" : "/fapi/v1/klines";
    EXPECT_EQ(rig.query_values(server, path, "endTime"), std::vector{std::to_string(at(13, 20) - 1)});
    if (source == "binance") {
      EXPECT_EQ(rig.query_values(server, path, "startTime"), std::vector{std::to_string(at(13))});
    }
    // Coverage stops at 13:20 as well. If it ran to 14:00, the minutes not yet finished would
    // count as present and a later call would not fetch them.
    EXPECT_EQ(rig.coverage("BTCUSDT", source), (std::vector<db::TimeRange>{{at(13), at(13, 20)}}));
  }
}

// The unknown source passes in two of these cases because the name matters only once there is a
// gap to download: a covered range or one that is empty after cutting returns success first.
TEST(EnsureCandles1m, SendsAndTellsNothingWhenNothingIsMissing) {
  struct Quiet {
    const char* name;
    std::string source;
    std::int64_t from;
    std::int64_t to;
    bool offline = false;
  };
  const Quiet cases[] = {
      {"a covered range", "binance", at(10), at(11)},
      {"a covered range offline", "binance", at(10), at(11), true},
      {"a covered range of an unknown source", "xyz", at(10), at(11)},
      {"from in the running minute", "xyz", at(47), at(47, 30)},
      {"to before from", "binance", at(11), at(10)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    IngestRig rig;
    rig.cover("BTCUSDT", test.source, at(9), at(12));
    // The scope is opened for the offline case only and ends with the loop's iteration, so the
    // next case is online again.
    std::optional<OfflineScope> offline;
    if (test.offline) {
      offline.emplace();
    }
    // Unlike run() above, this passes the rig's event target, without which an empty event list
    // would prove nothing.
    const auto result = rig.run(ensure_candles_1m(rig.target(), rig.db, rig.clients, "BTCUSDT", test.source,
                                                  test.from, test.to, rig.wall()));
    EXPECT_TRUE(result) << result.error();
    EXPECT_EQ(rig.sent(), 0u);
    EXPECT_TRUE(rig.events.empty());
  }
}

// [10:00, 11:00) is not covered here, so the source and the symbol are examined. Both are matched
// with case: "Binance" and "btcusdt" are refused just like "xyz" and a symbol with a slash.
TEST(EnsureCandles1m, RefusesAGapItCannotAskForBeforeAnyRequest) {
  struct Refused {
    std::string source;
    std::string symbol;
    std::string error;
  };
  const Refused cases[] = {
      {"xyz", "BTCUSDT", "unknown candle source xyz"},
      {"Binance", "BTCUSDT", "unknown candle source Binance"},
      {"binance", "BTC/USDT", R"(bad symbol "BTC/USDT")"},
      {"bitunix", "btcusdt", R"(bad symbol "btcusdt")"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.source + " " + test.symbol);
    IngestRig rig;
    const auto result = rig.run(ensure_candles_1m(rig.target(), rig.db, rig.clients, test.symbol, test.source,
                                                  at(10), at(11), rig.wall()));
    EXPECT_EQ(result ? "success" : result.error(), test.error);
    EXPECT_EQ(rig.sent(), 0u);
    EXPECT_TRUE(rig.events.empty());
  }
}

// `total` is the length of all gaps together and `done` the part dealt with, both in milliseconds
// of history and not in rows. One event follows each page and another each gap, so equal
// neighbours are expected when a page finishes its gap.
TEST(EnsureCandles1m, ReportsMillisecondsOfHistoryAfterEachPageAndGap) {
  struct Progress {
    const char* name;
    std::vector<db::TimeRange> covered_before;
    std::vector<FakeReply> script;
    std::vector<FetchProgress> events;
  };
  const auto told = [](std::int64_t done, std::int64_t total) {
    return FetchProgress{.label = "Loading candles", .done = done, .total = total};
  };
  // In the first case the covered 20 minutes leave [10:00, 10:10) and [10:30, 11:00), a total of
  // 40 minutes or 2400000 ms; `done` is 600000 after the first and 2400000 after the second. In
  // the other case five rows bring `done` to 300000, and the end of the gap lifts it to the full
  // 600000 although no more rows came.
  const Progress cases[] = {
      {"gaps of 10 and 30 minutes, a page each",
       {{a + minutes(10), a + minutes(30)}},
       {},
       {told(600000, 2400000), told(600000, 2400000), told(2400000, 2400000), told(2400000, 2400000)}},
      {"a 10-minute gap whose page holds its first 5 minutes",
       {{a + minutes(10), a + minutes(60)}},
       {body(binance_klines_body(a, 5))},
       {told(300000, 600000), told(600000, 600000)}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    IngestRig rig;
    for (const auto& range : test.covered_before) {
      rig.cover("BTCUSDT", "binance", range.start_ms, range.end_ms);
    }
    rig.binance.script("/fapi/v1/klines", test.script);
    const auto result = rig.run(
        ensure_candles_1m(rig.target(), rig.db, rig.clients, "BTCUSDT", "binance", a, a + minutes(60), rig.wall()));
    EXPECT_TRUE(result) << result.error();
    EXPECT_EQ(rig.events, test.events);
  }
}

// The comparison is on serialized text, so it fixes the order of the keys as well as their names.
TEST(FetchProgress, ItsValueNamesLabelDoneAndTotal) {
  EXPECT_EQ(boost::json::serialize(fetch_progress_to_value({.label = "Loading candles", .done = 5, .total = 9})),
            R"({"label":"Loading candles","done":5,"total":9})");
}

}  // namespace ensure_candles_1m_test
}  // namespace kestrune::bt::testing
