// The futures statistics, daily and price-kline fetchers against the Binance history fake on virtual time, and
// the readers of their rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bt/db/series.hpp"
#include "bt/ingest_rig.hpp"
#include "bt/metric_data/metric_rows.hpp"
#include "bt/metric_data/series_fetchers.hpp"

namespace kestrune::bt::testing {
namespace series_fetchers_test {

using ::testing::HasSubstr;
using fakes::FakeReply;

constexpr std::int64_t five_minutes = 300'000;
FakeReply body(std::string text) { return FakeReply{.body = std::move(text)}; }
// The ratio is written as a string and the time as a number, the types the row reader asks for.
// Doubled braces are how fmt writes a literal one.
std::string ratio_row(std::int64_t ts, std::string_view ratio) {
  return fmt::format(R"({{"longShortRatio":"{}","timestamp":{}}})", ratio, ts);
}

// A row holds the time, a main value and an optional second one. For open interest these are the
// value and the contracts: a missing value skips the row, while missing or unreadable contracts
// just leave the second empty. A bad time is stricter and fails the whole page.
TEST(FuturesDataRows, ReadEachKindsMembers) {
  const auto oi = *futures_stat_kind("oi_5m");
  const auto ratio = *futures_stat_kind("glsr_1h");
  const auto taker = *futures_stat_kind("taker_5m");
  struct Case {
    std::string_view name;
    FuturesStatKind kind;
    std::string_view page;
    std::expected<std::vector<db::FuturesDataRow>, std::string> want;
  };
  using Rows = std::vector<db::FuturesDataRow>;
  // The time must be a JSON integer within 64 signed bits: 1.0 and "1" are refused, and so is
  // 9223372036854775808, one past the maximum. The taker case also has a longShortRatio of 5,
  // which must not be picked up in place of buySellRatio.
  const std::vector<Case> cases{
      {"open interest", oi, R"([{"sumOpenInterest":"5","sumOpenInterestValue":"500","timestamp":7}])", Rows{{7, 500, 5}}},
      {"open interest without contracts", oi, R"([{"sumOpenInterestValue":"500","timestamp":7}])", Rows{{7, 500, {}}}},
      {"open interest without value", oi, R"([{"sumOpenInterest":"5","timestamp":7}])", Rows{}},
      {"unreadable contracts", oi, R"([{"sumOpenInterest":"x","sumOpenInterestValue":"1","timestamp":7}])",
       Rows{{7, 1, {}}}},
      {"a ratio", ratio, R"([{"longShortRatio":"1.5","sumOpenInterest":"3","timestamp":9}])", Rows{{9, 1.5, {}}}},
      {"an unreadable ratio is skipped", ratio, R"([{"longShortRatio":"x","timestamp":8},{"longShortRatio":1,"timestamp":8},)"
       R"({"longShortRatio":"2","timestamp":9}])", Rows{{9, 2, {}}}},
      {"taker", taker, R"([{"buySellRatio":"0.9","longShortRatio":"5","timestamp":9}])", Rows{{9, 0.9, {}}}},
      {"page order kept", ratio, R"([{"longShortRatio":"1","timestamp":9},{"longShortRatio":"2","timestamp":3}])",
       Rows{{9, 1, {}}, {3, 2, {}}}},
      {"time with a fraction", ratio, R"([{"longShortRatio":"1","timestamp":1.0}])", std::unexpected("bad ts")},
      {"time as text", ratio, R"([{"longShortRatio":"1","timestamp":"1"}])", std::unexpected("bad ts")},
      {"time past the range", ratio, R"([{"longShortRatio":"1","timestamp":9223372036854775808}])",
       std::unexpected("bad ts")},
      {"no time", ratio, R"([{"longShortRatio":"1"}])", std::unexpected("bad ts")},
      {"not an object", ratio, R"([[1,"1"]])", std::unexpected("bad ts")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_futures_data_rows(c.kind, boost::json::parse(c.page).as_array()), c.want);
  }
  EXPECT_FALSE(futures_stat_kind("xx"));
  // Kind names are matched with their case.
  EXPECT_FALSE(futures_stat_kind("OI_5m"));
}

// Elements 0 and 4 are used, so five are enough and those after them are ignored. The time must be
// an integer, which rules out 6e4, and the close must be a string that is a number to its last
// character.
TEST(PriceRows, ReadTheOpenTimeAndClose) {
  struct Case {
    std::string_view row;
    std::expected<db::PriceClose, std::string> want;
  };
  const std::vector<Case> cases{
      {R"([60000,"1","2","0.5","1.5"])", db::PriceClose{60000, 1.5}},
      {R"([60000,"1","2","0.5","1.5","0",119999,"0",60,"0","0","0"])", db::PriceClose{60000, 1.5}},
      {R"([60000,"1","2","0.5"])", std::unexpected("bad row")},
      {"[]", std::unexpected("bad row")},
      {R"({"t":60000})", std::unexpected("bad row")},
      {R"([6e4,"1","2","0.5","1.5"])", std::unexpected("bad time")},
      {R"(["60000","1","2","0.5","1.5"])", std::unexpected("bad time")},
      {R"([60000,"1","2","0.5",1.5])", std::unexpected("kline field not a string")},
      {R"([60000,"1","2","0.5",""])", std::unexpected("cannot parse float from empty string")},
      {R"([60000,"1","2","0.5","1.5x"])", std::unexpected("invalid float literal")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_price_row(boost::json::parse(c.row)), c.want) << c.row;
  }
}

// Joins the gtest fixture with the rig that supplies the clients, the fake exchange and the
// database, and adds two helpers: one to run a statistics fetch, one to read back what was asked
// for.
class SeriesFetchers : public ::testing::Test, public IngestRig {
protected:
  // The first time is the rig's present; the second, 1200 days earlier, is where the symbol's
  // history begins.
  SeriesFetchers() : IngestRig(at(47), at(47) - 1200 * db::day_ms) {}

  // Runs one fetch to its end and hands back its rows or its error. Nothing is stored, as the
  // fetcher takes no database.
  std::expected<std::vector<db::FuturesDataRow>, std::string> statistics(std::string kind, std::int64_t from,
                                                                         std::int64_t to) {
    // Stays in place if the coroutine never gets to the fetch, so that case cannot pass for an
    // empty answer.
    std::expected<std::vector<db::FuturesDataRow>, std::string> out = std::unexpected(std::string("not run"));
    // The coroutine uses the locals through the lambda's references. The lambda lives until the
    // end of this statement, which is enough because run finishes the coroutine before it returns.
    run([&]() -> boost::asio::awaitable<Ingested> {
      out = co_await fetch_futures_data(clients.binance, "BTCUSDT", kind, from, to);
      co_return Ingested{};
    }());
    return out;
  }
  // The values of one query parameter, in the order the requests to that path were sent.
  std::vector<std::string> times(std::string_view path, std::string_view name) {
    return query_values(binance.server(), path, name);
  }
};

// A range is cut into chunks of 480 periods, which is 40 hours at five minutes and 20 days at one
// hour. One period more costs a second request.
TEST_F(SeriesFetchers, StatisticsComeIn480PeriodChunks) {
  const auto from = at(0) - 5 * db::day_ms;
  const auto one_chunk = statistics("ttar_5m", from, from + 480 * five_minutes);
  ASSERT_TRUE(one_chunk) << one_chunk.error();
  EXPECT_EQ(one_chunk->size(), 480U);
  EXPECT_EQ(binance.count("/futures/data/topLongShortAccountRatio"), 1U);
  const auto two_chunks = statistics("ttar_5m", from, from + 481 * five_minutes);
  ASSERT_TRUE(two_chunks);
  EXPECT_EQ(two_chunks->size(), 481U);
  // The fake remembers both calls: one start from the first, then two from the second, with 480 *
  // 300000 = 144000000 ms between them.
  EXPECT_EQ(times("/futures/data/topLongShortAccountRatio", "startTime"),
            (std::vector<std::string>{std::to_string(from), std::to_string(from), std::to_string(from + 144'000'000)}));
  // The range excludes its end and the exchange includes it, hence the millisecond taken off.
  EXPECT_EQ(times("/futures/data/topLongShortAccountRatio", "endTime").back(),
            std::to_string(from + 481 * five_minutes - 1));
  // The limit stays above the 480 rows a chunk can hold, so it does not cut one short.
  EXPECT_EQ(times("/futures/data/topLongShortAccountRatio", "limit").back(), "500");

  const auto hours_from = at(0) - 25 * db::day_ms;
  const auto hourly = statistics("oi_1h", hours_from, hours_from + 481 * 3'600'000);
  ASSERT_TRUE(hourly);
  EXPECT_EQ(times("/futures/data/openInterestHist", "period"), (std::vector<std::string>{"1h", "1h"}));
  // The chunk length follows the kind's period: 480 * 3600000 = 1728000000 ms for hourly rows.
  EXPECT_EQ(times("/futures/data/openInterestHist", "startTime")[1], std::to_string(hours_from + 1'728'000'000));
  ASSERT_EQ(hourly->size(), 481U);
  // Open interest has a second value, the contracts, and it has to survive the fetch.
  EXPECT_TRUE(hourly->front().v2);
}

TEST_F(SeriesFetchers, StatisticsAnswersAndFaults) {
  const auto from = at(0) - 5 * db::day_ms;
  const auto to = from + 481 * five_minutes;  // two chunks
  const auto second = from + 144'000'000;
  struct Case {
    std::string_view name;
    std::vector<FakeReply> replies;
    std::expected<std::vector<db::FuturesDataRow>, std::string> want;
  };
  using Rows = std::vector<db::FuturesDataRow>;
  // Two replies per case, one for each chunk. In the second case the first chunk also returns the
  // time that opens the second: its value 1 wins over the later 2, and the result is sorted by
  // time although the page was not. A bad time in the second chunk discards the good rows of the
  // first.
  const std::vector<Case> cases{
      {"a 404 chunk adds none", {FakeReply{.status = 404}, body("[" + ratio_row(second, "2") + "]")},
       Rows{{second, 2, {}}}},
      {"a time in two chunks keeps the first",
       {body("[" + ratio_row(second, "1") + "," + ratio_row(from, "3") + "]"), body("[" + ratio_row(second, "2") + "]")},
       Rows{{from, 3, {}}, {second, 1, {}}}},
      {"a bad time anywhere fails all", {body("[" + ratio_row(from, "1") + "]"), body(R"([{"timestamp":"1"}])")},
       std::unexpected("bad ts")},
      {"no list", {body(R"({"code":-1})")}, std::unexpected("unexpected futures_data response")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    binance.script("/futures/data/globalLongShortAccountRatio", c.replies);
    EXPECT_EQ(statistics("glsr_5m", from, to), c.want);
  }
  // An unknown kind is refused and an empty range answered without a request, so the count must
  // not move.
  const auto before = sent();
  EXPECT_EQ(statistics("xx", from, to), (std::unexpected("unknown futures_data kind xx")));
  EXPECT_EQ(statistics("oi_5m", to, to), Rows{});
  EXPECT_EQ(sent(), before);
}

// at(47) is 23:00 on the second day, so whole days end at at(24). History begins 1200 days before
// at(47), partway through a day, and the first whole day is the one after it.
TEST_F(SeriesFetchers, DailyCandlesPageByThousandDays) {
  const auto listed = at(47) - 1200 * db::day_ms;
  const auto symbols = types::spot_symbol_for_perp("BTCUSDT");
  ASSERT_TRUE(run(ensure_daily_candles(db, clients.binance, symbols, false, listed - 5, at(47), wall())));
  const auto starts = times("/fapi/v1/klines", "startTime");
  ASSERT_EQ(starts.size(), 2U);
  // The start is rounded down to its midnight, so the partial first day is asked for too.
  const auto first = bar_start(listed - 5, db::day_ms);
  EXPECT_EQ(starts[0], std::to_string(first));
  // The first page held 1000 days from the first whole one of the history.
  EXPECT_EQ(starts[1], std::to_string(bar_start(listed, db::day_ms) + 1001 * db::day_ms));
  EXPECT_EQ(times("/fapi/v1/klines", "interval"), (std::vector<std::string>{"1d", "1d"}));
  // Coverage starts at the day that was asked for, even though its candle does not exist, so the
  // same gap is not fetched again.
  EXPECT_EQ(coverage("BTCUSDT", "d_fut"), (std::vector<db::TimeRange>{{first, bar_start(at(47), db::day_ms)}}));
  const auto days = db.step([&](db::Connection& conn) {
    return db::load_1d_candles_before(conn, "BTCUSDT", "binance_1d", at(47), 5000).value();
  });
  // From the first whole day up to at(24): 1200 days less the partial one. The limit of 5000 above
  // does not cut the answer.
  EXPECT_EQ(days.size(), 1199U);

  // Today is never asked for, and spot goes to its own market under its own key.
  const auto before = sent();
  // The range lies within the current day, so nothing is left to ask once unfinished days are
  // taken off.
  ASSERT_TRUE(run(ensure_daily_candles(db, clients.binance, symbols, false, at(24), at(47), wall())));
  EXPECT_EQ(sent(), before);
  ASSERT_TRUE(run(ensure_daily_candles(db, clients.binance, symbols, true, at(0), at(47), wall())));
  EXPECT_EQ(binance.count("/api/v3/klines"), 1U);
  EXPECT_EQ(coverage("BTCUSDT", "d_spot"), (std::vector<db::TimeRange>{{at(0), at(24)}}));
}

// The kind picks the path and the symbol's parameter name. One that is not known, "foo", uses the
// mark price path, yet its rows and coverage are kept under its own name.
TEST_F(SeriesFetchers, PriceClosesByKind) {
  struct Case {
    std::string kind;
    std::string_view path;
    std::string_view symbol_key;
  };
  const std::vector<Case> cases{{"premium", "/fapi/v1/premiumIndexKlines", "symbol"},
                                {"index", "/fapi/v1/indexPriceKlines", "pair"},
                                {"mark", "/fapi/v1/markPriceKlines", "symbol"},
                                {"foo", "/fapi/v1/markPriceKlines", "symbol"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A difference is used because mark and foo share a path, so the count does not start at zero
    // for the second of them.
    const auto asked = binance.count(c.path);
    // The 5 ms past 20:30 is rounded down to the whole minute, as the expected startTime shows.
    ASSERT_TRUE(run(ensure_price_1m(db, clients.binance, "BTCUSDT", c.kind, at(20, 30) + 5, at(22), wall())));
    EXPECT_EQ(binance.count(c.path), asked + 1);
    EXPECT_THAT(binance.targets(c.path).back(),
                HasSubstr(fmt::format("?{}=BTCUSDT&interval=1m&startTime={}&endTime={}&limit=1500", c.symbol_key,
                                      at(20, 30), at(22) - 1)));
    const auto closes = db.step([&](db::Connection& conn) {
      return db::load_price_1m_closes(conn, "BTCUSDT", c.kind, at(20, 30), at(22)).value();
    });
    // 20:30 to 22:00 is 90 one-minute closes, with the end left out.
    EXPECT_EQ(closes.size(), 90U);
    EXPECT_EQ(coverage("BTCUSDT", "px_" + c.kind), (std::vector<db::TimeRange>{{at(20, 30), at(22)}}));
  }
}

TEST_F(SeriesFetchers, PricePagesAndFaults) {
  // 2000 minutes: a full page of 1500, then the rest from one minute past its last.
  ASSERT_TRUE(run(ensure_price_1m(db, clients.binance, "BTCUSDT", "mark", at(10), at(10) + 2000 * minute_ms, wall())));
  EXPECT_EQ(times("/fapi/v1/markPriceKlines", "startTime"),
            (std::vector<std::string>{std::to_string(at(10)), std::to_string(at(10) + 1500 * minute_ms)}));

  struct Case {
    std::string_view name;
    FakeReply reply;
    std::string error;  // empty: the gap is covered
  };
  // No data and bad data part ways here: an empty list or a 400 marks the gap as covered, while an
  // answer that cannot be read leaves it open to be asked for again. In the last case the row is a
  // minute before at(1), so the next start would be at(1) again and paging would never end.
  const std::vector<Case> cases{
      {"an empty first page covers the gap", body("[]"), ""},
      {"an absent answer covers it too", FakeReply{.status = 400}, ""},
      {"a short element", body(R"([[1,"1","1","1"]])"), "bad row"},
      {"no list", body("{}"), "unexpected price klines response"},
      {"a page that does not move on", body(fmt::format(R"([[{},"1","1","1","1"]])", at(1) - minute_ms)),
       fmt::format("page did not advance past {}", at(1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the coverage left by a case that succeeds would answer the next one before its
    // reply was used.
    db.step([&](db::Connection& conn) { conn.db().exec("DELETE FROM candle_coverage; DELETE FROM price_1m"); });
    binance.script("/fapi/v1/premiumIndexKlines", {c.reply});
    const auto got = run(ensure_price_1m(db, clients.binance, "BTCUSDT", "premium", at(1), at(2), wall()));
    // The window is an hour wider than the gap on both sides, so the row just before at(1) would
    // be seen if it had been stored.
    const auto stored = db.step([&](db::Connection& conn) {
      return db::load_price_1m_closes(conn, "BTCUSDT", "premium", at(0), at(3)).value();
    });
    EXPECT_TRUE(stored.empty());
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error();
      EXPECT_EQ(coverage("BTCUSDT", "px_premium"), (std::vector<db::TimeRange>{{at(1), at(2)}}));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
      // A failed fetch must leave no coverage, or the missing closes would count as fetched.
      EXPECT_TRUE(coverage("BTCUSDT", "px_premium").empty());
    }
  }
}

}  // namespace series_fetchers_test
}  // namespace kestrune::bt::testing
