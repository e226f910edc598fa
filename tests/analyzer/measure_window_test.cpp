/*
 * Checks what a window's measurement says about the half hour before a start and, for a move, the
 * minutes after it. The fixture holds one coin's history, the run's settings and the on-chain
 * reads as members; a test changes some of them and calls measure(), which hands them to
 * measure_window and parses the returned text. The document and the feature flags are checked side
 * by side, because a flag has three states: true, false, or absent when there was nothing to judge
 * it by.
 */
#include "analyzer/measure_window.hpp"

#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

namespace json = boost::json;
using types::day_ms;
using types::hour_ms;
using types::minute_ms;

// A start on the hour, a day before the clock.
constexpr std::int64_t start_t = 1'734'134'400'000;
constexpr std::int64_t clock_now = start_t + day_ms;
constexpr std::int64_t pre_t = start_t - 30 * minute_ms;

// One candle a minute in [from, to), none at `to` itself. The price stays flat at 10, and a taker
// share of half the quote volume means a net flow of zero.
std::vector<Kline> minutes(std::int64_t from, std::int64_t to, double quote, double taker_buy_quote) {
  std::vector<Kline> out;
  for (std::int64_t m = from; m < to; m += minute_ms)
    out.push_back(Kline{.open_time = m, .open = 10, .high = 11, .low = 9, .close = 10, .quote_volume = quote,
                        .taker_buy_quote = taker_buy_quote});
  return out;
}

std::vector<Kline> hours(std::int64_t from, int count, double first_close, double step) {
  std::vector<Kline> out;
  for (int i = 0; i < count; ++i)
    out.push_back(Kline{.open_time = from + i * hour_ms, .close = first_close + i * step});
  return out;
}

class MeasureWindow : public ::testing::Test {
protected:
  MeasureWindow() {
    // Reaches a full day back from pre_t, with takers buying 50 of 100: no volume spike and no net
    // flow, so a flag that turns true comes from what a test changed.
    history.perp_1m = minutes(pre_t - day_ms, start_t + 2 * hour_ms, 100, 50);
    history.spot_symbol = "ABCUSDT";
    run.period_end = start_t + 10 * hour_ms;
    // Off so that the other tests need no trades; FootprintResult turns it on.
    run.params.footprint = false;
  }
  // The document read back from its text, so that members can be looked at.
  struct Measured {
    json::object document;
    std::map<std::string, bool> features;
  };
  // Without a move this measures a control window at start_t; with one, the window starts where
  // the move does. The members are read as they stand at the call.
  Measured measure(std::optional<Move> move = std::nullopt) {
    auto got = measure_window(history, move ? move->start : start_t, move, moves, entry, run, reads, clock_now);
    return {json::parse(got.document).as_object(), std::move(got.features)};
  }
  SymbolHistory history;
  std::vector<Move> moves;
  UniverseEntry entry{"ABCUSDT", 0.01};
  RunContext run;
  OnchainReads reads;
};

TEST_F(MeasureWindow, ControlWindowShape) {
  const auto got = measure();
  const auto& doc = got.document;
  EXPECT_EQ(doc.at("t1"), start_t);
  EXPECT_EQ(doc.at("t0"), pre_t);
  EXPECT_EQ(doc.at("price").as_array().size(), 6u);
  const auto& market = doc.at("market").as_array();
  ASSERT_EQ(market.size(), 4u);
  EXPECT_EQ(market[3].at("t"), start_t);
  EXPECT_EQ(market[2].at("t"), pre_t + 20 * minute_ms);
  EXPECT_EQ(doc.at("cvd").at("perp").as_array().size(), 30u);
  EXPECT_EQ(doc.at("footprint"), json::parse(R"({"status":"off"})"));
  for (const char* key : {"dir", "end", "peak", "from", "to", "pct", "minutes", "id"}) EXPECT_FALSE(doc.contains(key));
  // Keys in byte order.
  std::vector<std::string> keys;
  for (const auto& member : doc) keys.emplace_back(member.key());
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  // Each candle has a quote volume of 100, so the average is 100 over whatever span it is taken.
  EXPECT_EQ(doc.at("at_start").at("vol_avg_min_usd"), 100.0);
  // False means looked at and not found. The three flags further down are absent, because the
  // fixture gives no reads, no unlocks and no open interest.
  EXPECT_EQ(got.features.at("vol_spike"), false);
  EXPECT_EQ(got.features.at("prior_move"), false);
  EXPECT_FALSE(got.features.contains("onchain_any"));
  EXPECT_FALSE(got.features.contains("unlock_7d"));
  EXPECT_FALSE(got.features.contains("oi_up"));
}

// A move's window runs on for up to 31 minutes after its end, less when the period stops sooner.
// `minutes` counts whole minutes from start to end, but is at least 1.
TEST_F(MeasureWindow, MoveWindowEndAndFields) {
  struct Case {
    std::string_view name;
    std::int64_t end;
    std::int64_t period_end;
    std::int64_t want_t1;
    std::int64_t want_minutes;
  };
  // In the first case the period leaves 40 minutes, so the window ends at 5 + 31 = 36 minutes. In
  // the second only 20 s are left, not a whole minute, and t1 is 90 s + 60 s = 150 s, which lies
  // past period_end.
  const Case cases[] = {
      {"ended_40_minutes_before", start_t + 5 * minute_ms, start_t + 45 * minute_ms, start_t + 36 * minute_ms, 5},
      {"ended_20_s_before", start_t + 90'000, start_t + 110'000, start_t + 150'000, 1},
      {"end_equals_start", start_t, start_t + hour_ms, start_t + 31 * minute_ms, 1},
      {"one_minute", start_t + minute_ms, start_t + hour_ms, start_t + 32 * minute_ms, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run.period_end = c.period_end;
    // `dir` keeps its default, which must read as "up".
    const Move move{.start = start_t, .end = c.end, .peak = c.end, .from = 10, .to = 10.512345, .pct = 5.12345};
    const auto doc = measure(move).document;
    EXPECT_EQ(doc.at("t1"), c.want_t1);
    EXPECT_EQ(doc.at("minutes"), c.want_minutes);
    EXPECT_EQ(doc.at("pct"), 5.12);
    EXPECT_EQ(doc.at("dir"), "up");
    EXPECT_EQ(doc.at("id"), "ABCUSDT-1734134400");
    // The last market row sits on t1 even where that is off the ten-minute steps, as at 66 minutes
    // after pre_t in the first case.
    EXPECT_EQ(doc.at("market").as_array().back().at("t"), c.want_t1);
  }
}

// A percentage change from 0 would divide by zero, so both places that show it hold null and both
// flags are absent, not false.
TEST_F(MeasureWindow, OpenInterestFromZeroHasNoChange) {
  history.oi = {{pre_t, 0, {}}, {start_t, 500.4, {}}};
  auto got = measure();
  EXPECT_TRUE(got.document.at("at_start").at("oi_change_pct").is_null());
  EXPECT_TRUE(got.document.at("market").as_array()[0].at("oi_change_pct").is_null());
  EXPECT_EQ(got.document.at("market").as_array()[3].at("oi_usd"), 500.0);
  EXPECT_FALSE(got.features.contains("oi_up"));
  EXPECT_FALSE(got.features.contains("oi_down"));
  history.oi = {{pre_t, 100, {}}, {start_t, 102, {}}};
  got = measure();
  EXPECT_EQ(got.features.at("oi_up"), true);
  EXPECT_EQ(got.document.at("at_start").at("oi_change_pct"), 2.0);
}

// Needs 15 values, which make 14 changes: the hourly closes up to the start, then the current
// minute's close. With one hour less, or no minute, there is no result.
TEST(Rsi1h, FifteenValuesAndAClosedMinute) {
  const auto minute = minutes(start_t - 2 * minute_ms, start_t, 1, 0);
  // 14 hourly candles closed by the start and the current close: 15 values, all rising: 100.
  const auto rising = hours(start_t - 14 * hour_ms, 14, 1, 0.1);  // 1 .. 2.3, then the minute's close 10
  // With gains only, the average loss is 0 and the ratio of gain to loss has no value; the result
  // is then 100.
  EXPECT_EQ(rsi_1h_at(rising, minute, start_t), 100.0);
  EXPECT_EQ(rsi_1h_at(hours(start_t - 13 * hour_ms, 13, 1, 0.1), minute, start_t), std::nullopt);
  EXPECT_EQ(rsi_1h_at(rising, {}, start_t), std::nullopt);
  // Falling by 1 and rising by 1 in turn, then a current close 5 below the last: even averages, then a loss of 5.
  std::vector<Kline> zigzag;
  // The closes run 15, 14, 15 and so on to 15, which gives 7 falls and 7 rises of 1 before the
  // current close of 10 comes in.
  for (int i = 0; i < 15; ++i) zigzag.push_back(Kline{.open_time = start_t - (15 - i) * hour_ms, .close = i % 2 ? 14.0 : 15.0});
  // The first 14 changes average 7 / 14 = 0.5 each way. The 15th is smoothed in with a weight of
  // 1/14: gain 6.5 / 14 = 0.464, loss 11.5 / 14 = 0.821, an RSI of about 36.1.
  const double gain = 7.0 / 14 * 13 / 14;
  const double loss = (7.0 / 14 * 13 + 5) / 14;
  EXPECT_DOUBLE_EQ(*rsi_1h_at(zigzag, minute, start_t), 100 - 100 / (1 + gain / loss));
}

// Net flow is bought less sold over the total: with 53 of 100 bought, (53 - 47) / 100 = 0.06.
TEST_F(MeasureWindow, NetTakerFlowAndDivergence) {
  struct Case {
    std::string_view name;
    double perp_taker;  // of a quote volume of 100 a minute
    std::optional<double> spot_taker;
    json::value divergence;
  };
  // A spot share of 47.5 is a net of -0.05 and counts as opposite; 47.55 is -0.049 and does not.
  // Without spot candles the question has no answer, hence null.
  const Case cases[] = {
      {"opposite_beyond_a_twentieth", 53, 47.5, true},
      {"spot_just_inside", 53, 47.55, false},
      {"no_spot", 53, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    history.perp_1m = minutes(pre_t - day_ms, start_t + hour_ms, 100, c.perp_taker);
    if (c.spot_taker)
      history.spot_1m = minutes(pre_t, start_t + hour_ms, 100, *c.spot_taker);
    else
      history.spot_1m.reset();
    const auto got = measure();
    const auto& cvd = got.document.at("cvd");
    EXPECT_EQ(cvd.at("divergence"), c.divergence);
    EXPECT_EQ(cvd.at("perp_net_pre"), 0.06);
    EXPECT_EQ(got.features.at("perp_net_buy"), true);
    if (c.spot_taker) {
      EXPECT_EQ(cvd.at("spot_symbol"), "ABCUSDT");
      EXPECT_EQ(got.features.at("cvd_divergence"), c.divergence.as_bool());
    } else {
      EXPECT_TRUE(cvd.at("spot").is_null());
      // The history still names a spot symbol; the document shows it only together with spot
      // candles.
      EXPECT_TRUE(cvd.at("spot_symbol").is_null());
      EXPECT_TRUE(cvd.at("spot_net_pre").is_null());
      EXPECT_FALSE(got.features.contains("cvd_divergence"));
    }
  }
  // No quote volume before the start: no net and no flags from it.
  history.perp_1m = minutes(pre_t, start_t + hour_ms, 0, 0);
  const auto quiet = measure();
  EXPECT_TRUE(quiet.document.at("cvd").at("perp_net_pre").is_null());
  EXPECT_FALSE(quiet.features.contains("perp_net_buy"));
}

TEST_F(MeasureWindow, PriorMoveAndOnchainAlerts) {
  std::vector<std::pair<std::int64_t, std::int64_t>> asked;
  // Holds `asked` by reference, so it may be called only while this test's body runs. Of the four
  // texts, "broken" is not JSON and is dropped, which leaves the three alerts expected below.
  reads.range = [&](const std::string& symbol, std::int64_t from, std::int64_t to) {
    EXPECT_EQ(symbol, "ABCUSDT");
    asked.emplace_back(from, to);
    return std::vector<std::string>{R"({"ts":1,"kind":"deposit","severity":"high"})", "broken",
                                    R"({"ts":"x","kind":"mint"})",
                                    fmt::format(R"({{"ts":{},"kind":"burn"}})", start_t + minute_ms)};
  };
  reads.count = [](std::int64_t, std::int64_t) { return std::int64_t{0}; };
  // Its own move (peaking after pre) does not count; one that ended before pre two days back does.
  moves = {{.start = start_t - 2 * day_ms, .end = start_t - 2 * day_ms + 5 * minute_ms,
            .peak = start_t - 2 * day_ms + 5 * minute_ms},
           {.start = start_t, .end = start_t + 5 * minute_ms, .peak = start_t + 5 * minute_ms}};
  const auto got = measure();
  const auto& onchain = got.document.at("onchain");
  EXPECT_EQ(onchain.at("lookback"), "4h");
  EXPECT_EQ(onchain.at("from"), start_t - 4 * hour_ms);
  EXPECT_EQ(onchain.at("prior_move"), start_t - 2 * day_ms);
  EXPECT_EQ(onchain.at("alerts").as_array().size(), 3u);
  // Alerts within the first four hours end the search, so no wider span is asked for.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::pair(start_t - 4 * hour_ms, start_t));
  EXPECT_EQ(got.features.at("prior_move"), true);
  EXPECT_EQ(got.features.at("onchain_any"), true);
  EXPECT_EQ(got.features.at("onchain_high"), true);
  EXPECT_EQ(got.features.at("onchain:deposit"), true);
  EXPECT_EQ(got.features.at("onchain:mint"), true);   // a text ts counts as before the start
  EXPECT_EQ(got.features.at("onchain:burn"), false);  // after the start

  // Alerts of other coins only: the twelve flags are present and false.
  moves.clear();
  reads.range = [](const std::string&, std::int64_t, std::int64_t) { return std::vector<std::string>{}; };
  // Rows were counted while the coin's own list is empty: the coin was quiet, not the watcher, so
  // false is a real answer.
  reads.count = [](std::int64_t, std::int64_t) { return std::int64_t{3}; };
  const auto others = measure();
  EXPECT_EQ(others.document.at("onchain").at("lookback"), "3d");
  EXPECT_EQ(others.document.at("onchain").at("watcher_had_alerts"), true);
  EXPECT_EQ(others.features.at("onchain_any"), false);
  EXPECT_EQ(others.features.at("onchain:ex_to_ex"), false);
}

// The span includes its far end: an unlock exactly 7 days after the start is listed, one a
// millisecond before the start is not.
TEST_F(MeasureWindow, UnlocksOfTheNextSevenDays) {
  run.unlocks = json::parse(fmt::format(R"({{"items":[{{"symbol":"ABCUSDT","ts":{}}},{{"symbol":"ABCUSDT","ts":{}}}]}})",
                                        start_t + 7 * day_ms, start_t - 1));
  auto got = measure();
  EXPECT_EQ(got.document.at("unlocks").as_array().size(), 1u);
  // The list follows from the items alone, but the flag also needs has_unlocks.
  EXPECT_FALSE(got.features.contains("unlock_7d"));
  run.has_unlocks = true;
  got = measure();
  EXPECT_EQ(got.features.at("unlock_7d"), true);
}

TEST_F(MeasureWindow, FootprintResult) {
  run.params.footprint = true;
  const Move move{.start = start_t, .end = start_t + 5 * minute_ms, .peak = start_t + 5 * minute_ms};
  const std::int64_t horizon = move.end + 6 * minute_ms;
  auto signal = [](std::int64_t t, const char* kind, const char* side) {
    return json::object{{"t", t}, {"kind", kind}, {"side", side}};
  };
  // `covered_to` is where the trades really stop. One signal lies in the lead-up, one after the
  // start and one before pre_t; the last is left out of the document.
  auto window = [&](std::string status, std::int64_t covered_to) {
    return FootprintWindow{.signals = {signal(pre_t + minute_ms, "absorption", "bull"),
                                       signal(start_t + minute_ms, "exhaustion", "bear"),
                                       signal(pre_t - minute_ms, "exhaustion", "bull")},
                           .status = std::move(status), .from = start_t - hour_ms, .to = horizon,
                           .covered_to = covered_to, .trades = 10, .group = 2};
  };
  // Half a minute short of the horizon is near enough, so "truncated" is reported as "ok" and the
  // flags are given.
  history.footprint = {window("truncated", horizon - 30'000)};
  auto got = measure(move);
  // Refers into got.document, so it must not be read once `got` is assigned again below.
  const auto& fp = got.document.at("footprint");
  EXPECT_EQ(fp.at("status"), "ok");
  EXPECT_EQ(fp.at("to"), horizon);
  EXPECT_EQ(fp.at("tick"), 0.01);
  EXPECT_EQ(fp.at("signals").as_array().size(), 2u);
  EXPECT_EQ(got.features.at("fp:absorption:bull"), true);
  EXPECT_EQ(got.features.at("fp:exhaustion:bear"), false);  // after the start
  EXPECT_EQ(got.features.at("fp:exhaustion:bull"), false);  // before pre

  // Here the trades stop before the start and the lead-up is not fully seen. The flags are absent,
  // since false would claim that no signal was there.
  history.footprint = {window("truncated", start_t - 5 * minute_ms)};
  got = measure(move);
  EXPECT_EQ(got.document.at("footprint").at("status"), "truncated");
  EXPECT_FALSE(got.features.contains("fp:absorption:bull"));

  history.footprint = {};
  EXPECT_EQ(measure(move).document.at("footprint"),
            json::parse(R"({"status":"error","note":"no trades fetched for this window"})"));
  // Exactly 48 hours before the clock is already too old, and that answer goes before the one for
  // a missing footprint.
  const Move old{.start = clock_now - 48 * hour_ms, .end = clock_now - 48 * hour_ms};
  EXPECT_EQ(measure(old).document.at("footprint").at("status"), "too_old");
}

}  // namespace
}  // namespace kestrune::analyzer
