// The exchange's own bars and the session-timeframe download against the history fakes on virtual time: which
// bars and minutes are asked for, what a gap stores and covers, and how a failure leaves it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bt/db/tf_cache.hpp"
#include "bt/ingest/ensure_candles.hpp"
#include "bt/ingest/native_candles.hpp"
#include "bt/ingest_pages.hpp"
#include "bt/ingest_rig.hpp"

namespace kestrune::bt::testing {
namespace ensure_candles_test {

using fakes::FakeReply;

FakeReply body(std::string text) { return FakeReply{.body = std::move(text)}; }
// Builds an expected request in the same format that asked() gives a received one, so the two can
// be compared as text. `end` is the endTime itself, so callers pass the gap's end less 1 ms.
std::string ask(std::string_view interval, std::int64_t start, std::int64_t end) {
  return fmt::format("{} {} {}", interval, start, end);
}
// Each Binance kline request as "interval startTime endTime".
std::vector<std::string> asked(IngestRig& rig) {
  std::vector<std::string> out;
  for (const auto& request : rig.binance.server().requests()) {
    if (request.path == "/fapi/v1/klines") {
      // A parameter the request did not carry shows up as "none" in the comparison instead of
      // breaking the helper.
      out.push_back(fmt::format("{} {} {}", fakes::query_value(request, "interval").value_or("none"),
                                fakes::query_value(request, "startTime").value_or("none"),
                                fakes::query_value(request, "endTime").value_or("none")));
    }
  }
  return out;
}
// Counts the bars of one source and bar length. The window starts at 0 and not at at(0), because
// the long cases store bars from up to 1000 hours before the test's day.
std::size_t bars_stored(IngestRig& rig, std::string_view source, std::int64_t bar_ms) {
  return rig.db.step([&](db::Connection& conn) {
    return db::cached_tf_open_times(conn, "BTCUSDT", source, bar_ms, 0, at(24)).value().size();
  });
}

// Unlike the minute download, which keeps each page as it comes, a gap of native bars is stored
// and covered only once all its pages are in. A failure on the second page therefore leaves no
// trace of the first.
TEST(IngestNativeCandles, CollectsAGapWholeThenStoresAndCoversIt) {
  struct Case {
    const char* name;
    std::int64_t now = at(23);
    std::string source = "binance";
    std::int64_t from = at(10);
    std::int64_t to = at(13);
    std::int64_t listed = at(0);
    std::vector<FakeReply> script{};
    std::vector<std::string> asked{};      // Binance requests
    std::vector<std::int64_t> ends{};      // endTime of each Bitunix request
    std::string error{};
    std::size_t stored = 0;
    std::vector<db::TimeRange> covered{};
  };
  const auto hour = hour_ms;
  // Exactly 1000 bars before at(0), so one full page ends with the bar opening an hour before
  // at(0). The next page must start at at(0), where two bars remain up to at(2): 1002 in all.
  const auto long_start = at(0) - 1000 * hour;
  // 300 hours make one full Bitunix page of 200 bars and half of another. The second page reaches
  // back 400 hours from at(20), so its first 100 bars lie before the gap and are dropped.
  const auto bitunix_start = at(20) - 300 * hour;
  // At 13:20 the 13:00 bar is still running, so the request ends before 13:00. With `to` at 12:30
  // the bar opening at 12:00 closes too late and only 10:00 and 11:00 are kept, while coverage
  // runs to 12:30. A 400 or 404 means that there are no more bars: what was collected is stored
  // and the whole gap is covered. Any other bad answer is an error and covers nothing.
  const Case cases[] = {
      {.name = "1h [10:00, 14:00) at 13:20 asks only [10:00, 13:00)", .now = at(13, 20), .to = at(14),
       .asked = {ask("1h", at(10), at(13) - 1)}, .stored = 3, .covered = {{at(10), at(13)}}},
      {.name = "a bar closing after `to` is not stored", .to = at(12, 30), .asked = {ask("1h", at(10), at(12, 30) - 1)},
       .stored = 2, .covered = {{at(10), at(12, 30)}}},
      {.name = "1000 bars ending two before the gap's end: the next page at the last open + 1h",
       .from = long_start, .to = at(2), .listed = long_start,
       .script = {body(binance_klines_body(long_start, 1000, hour))},
       .asked = {ask("1h", long_start, at(2) - 1), ask("1h", at(0), at(2) - 1)}, .stored = 1002,
       .covered = {{long_start, at(2)}}},
      {.name = "a 400 covers the gap with no bars", .script = {FakeReply{.status = 400, .body = "{}"}},
       .asked = {ask("1h", at(10), at(13) - 1)}, .covered = {{at(10), at(13)}}},
      {.name = "a 404 on the second page stores the first and covers the gap", .from = long_start, .to = at(2),
       .listed = long_start,
       .script = {body(binance_klines_body(long_start, 1000, hour)), FakeReply{.status = 404, .body = "{}"}},
       .asked = {ask("1h", long_start, at(2) - 1), ask("1h", at(0), at(2) - 1)}, .stored = 1000,
       .covered = {{long_start, at(2)}}},
      {.name = "a failure on the second page stores nothing of the gap", .from = long_start, .to = at(2),
       .listed = long_start, .script = {body(binance_klines_body(long_start, 1000, hour)), body("{}")},
       .asked = {ask("1h", long_start, at(2) - 1), ask("1h", at(0), at(2) - 1)},
       .error = "unexpected klines response: {}"},
      {.name = "spot has no bars of its own", .source = "spot", .error = "no native candles for source spot"},
      {.name = "Bitunix, 300 hours: two pages, the 100 bars before the gap not stored", .source = "bitunix",
       .from = bitunix_start, .to = at(20), .listed = bitunix_start - 200 * hour,
       .ends = {at(20) - 1, at(20) - 200 * hour - 1}, .stored = 300, .covered = {{bitunix_start, at(20)}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    IngestRig rig(test.now, test.listed);
    rig.binance.script("/fapi/v1/klines", test.script);
    const auto result = rig.run(ingest_native_candles(rig.db, rig.clients, "BTCUSDT", test.source, test.from,
                                                      test.to, hour, rig.wall()));
    if (test.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      EXPECT_EQ(result ? "success" : result.error(), test.error);
    }
    // Both request lists are compared in every case, so a Bitunix case also proves that Binance
    // was not asked, and the other way round.
    EXPECT_EQ(asked(rig), test.asked);
    std::vector<std::int64_t> ends;
    for (const auto& end : rig.query_values(rig.bitunix.server(), "/api/v1/futures/market/kline", "endTime")) {
      ends.push_back(std::stoll(end));
    }
    EXPECT_EQ(ends, test.ends);
    EXPECT_EQ(bars_stored(rig, test.source, hour), test.stored);
    // Native bars have coverage of their own, kept under a key with the bar length in
    // milliseconds, such as tf:3600000:binance. Minutes covered under the plain source name do not
    // count for them.
    EXPECT_EQ(rig.coverage("BTCUSDT", fmt::format("tf:{}:{}", hour, test.source)), test.covered);
    if (result) {
      const auto sent = rig.sent();
      EXPECT_TRUE(rig.run(ingest_native_candles(rig.db, rig.clients, "BTCUSDT", test.source, test.from, test.to,
                                                hour, rig.wall())));
      EXPECT_EQ(rig.sent(), sent) << "a covered range is asked again";
    }
  }
}

// Spot has no native bars and is refused when there is a gap, but a covered range returns success
// before the source is looked at.
TEST(IngestNativeCandles, ACoveredRangeOfAnySourceAsksNothing) {
  IngestRig rig;
  rig.cover("BTCUSDT", "tf:3600000:spot", at(9), at(14));
  EXPECT_TRUE(rig.run(ingest_native_candles(rig.db, rig.clients, "BTCUSDT", "spot", at(10), at(13), hour_ms,
                                            rig.wall())));
  EXPECT_EQ(rig.sent(), 0u);
}

// The start is rounded down and the end cut to whole bars; bars missing in between are fetched
// natively, and what follows the last whole bar comes as minutes. Native requests report no
// progress, so the events tell of the minutes alone.
TEST(EnsureCandles, AsksNativeBarsForMissingWholeBarsAndMinutesForTheTail) {
  struct Case {
    const char* name;
    std::int64_t from;
    std::int64_t to;
    std::int64_t bar_ms = hour_ms;
    std::vector<std::int64_t> cached{};  // open times of bars stored before
    std::vector<FakeReply> script{};
    std::vector<std::string> asked;
    std::string error{};
    // Each case that reaches the minutes needs one page for one gap, so `done` equals `total` in
    // both events. Zero stands for no events at all.
    std::int64_t minutes_told = 0;  // the total every progress event reports
  };
  // With 11:00 cached, [10:00, 13:00) splits into two requests, for the 10:00 and the 12:00 bar,
  // and the tail is [13:00, 13:20). Between 10:30 and 10:50 there is no whole bar, so the minutes
  // start at 10:30 itself and not at 10:00.
  const Case cases[] = {
      {.name = "1h 10:30 to 13:20: native bars only where missing in [10:00, 13:00), then [13:00, 13:20)",
       .from = at(10, 30), .to = at(13, 20), .cached = {at(11)},
       .asked = {ask("1h", at(10), at(11) - 1), ask("1h", at(12), at(13) - 1), ask("1m", at(13), at(13, 20) - 1)},
       .minutes_told = 20 * minute_ms},
      {.name = "1h 10:30 to 10:50: minutes only", .from = at(10, 30), .to = at(10, 50),
       .asked = {ask("1m", at(10, 30), at(10, 50) - 1)}, .minutes_told = 20 * minute_ms},
      {.name = "every whole bar cached: minutes only", .from = at(10), .to = at(13, 20),
       .cached = {at(10), at(11), at(12)}, .asked = {ask("1m", at(13), at(13, 20) - 1)},
       .minutes_told = 20 * minute_ms},
      {.name = "a minute timeframe is the minute download", .from = at(10, 30), .to = at(10, 50),
       .bar_ms = minute_ms, .asked = {ask("1m", at(10, 30), at(10, 50) - 1)}, .minutes_told = 20 * minute_ms},
      {.name = "a native failure ends the call before any minute", .from = at(10, 30), .to = at(13, 20),
       .script = {body("{}")}, .asked = {ask("1h", at(10), at(13) - 1)}, .error = "unexpected klines response: {}"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    IngestRig rig;
    for (const auto open : test.cached) {
      // Only the open time matters: no coverage is recorded for these bars, so a bar is taken as
      // present because it is stored.
      const Candle bar{.open_time = open};
      rig.db.step([&](db::Connection& conn) {
        // A failed ASSERT_TRUE leaves only the lambda, not the test, so the case would go on with
        // the bar missing.
        ASSERT_TRUE(db::store_tf_candles(conn, "BTCUSDT", "binance", hour_ms, std::span(&bar, 1)));
      });
    }
    rig.binance.script("/fapi/v1/klines", test.script);
    const auto result = rig.run(ensure_candles(rig.target(), rig.db, rig.clients, "BTCUSDT", "binance", test.from,
                                               test.to, test.bar_ms, rig.wall()));
    if (test.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      EXPECT_EQ(result ? "success" : result.error(), test.error);
    }
    EXPECT_EQ(asked(rig), test.asked);
    const auto page = FetchProgress{.label = "Loading candles", .done = test.minutes_told, .total = test.minutes_told};
    // The same event twice: once after the page and once after the gap it completes.
    const auto told = test.minutes_told == 0 ? std::vector<FetchProgress>{} : std::vector<FetchProgress>{page, page};
    EXPECT_EQ(rig.events, told);
  }
}

}  // namespace ensure_candles_test
}  // namespace kestrune::bt::testing
