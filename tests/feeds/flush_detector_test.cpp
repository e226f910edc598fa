/*
 * Drives flush_scan with hand-made state and chosen times, so no clock, server or store is needed.
 * The helpers put minute bars into a FlushState, set the marks of the previous scan so that one
 * chosen minute counts as just closed, and collect the events of the scan. The tests follow a
 * flush from start to end, the signals of single coins within it, the hourly RSI step and what a
 * gap between scans forgets. The last ones check which coins make up the universe and how the
 * thresholds are read from text.
 */
#include "feeds/flush_detector.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::feeds {
namespace {

// A whole hour, so minute_end of (hour_min - 1) lands on it.
constexpr std::int64_t hour_min = 1'700'085'600'000 / 60000;
constexpr std::int64_t minute_ms = 60000;

// The change of a background coin as written: 100 to 95 is -5.000000000000004 in floating point.
std::string change_text(double close) { return types::write_json((close / 100 - 1) * 100); }

std::string coin_name(int index) { return fmt::format("C{}USDT", index); }

// Background coins whose only bars are 100 an hour before `minute` and `close` at it.
void set_market(FlushState& state, int coins, std::int64_t minute, double close) {
  // All background coins make the same move over the hour, so the median is that move: a close of
  // 97 gives about -3 %. A bar lists its minute, low, high and close. Coins already in the state
  // beyond this count are left as they are.
  for (int index = 0; index < coins; ++index) {
    flush_coin(state, coin_name(index)).bars = {{minute - 60, 100, 100, 100}, {minute, close, close, close}};
  }
}

// Runs the scan just after `minute` closed, as the detector does, so that minute is evaluated.
std::vector<std::string> evaluate(FlushState& state, std::int64_t minute, std::span<const UniverseEntry> universe = {},
                                  FlushThresholds thresholds = {}) {
  // The scan comes half a second after the minute's end. Setting last_minute to the minute makes
  // it the one that has just closed, and a last scan one second earlier keeps the gap rule from
  // wiping the bars.
  const std::int64_t now = (minute + 1) * minute_ms + 500;
  state.last_minute = minute;
  state.last_scan_s = now / 1000 - 1;
  std::vector<std::string> out;
  for (const auto& event : flush_scan(state, universe, now, thresholds)) {
    out.push_back(types::write_json(event));
  }
  return out;
}

// One state runs through all the steps, so each starts from the flush the step before left behind.
// Events carry the end of the evaluated minute as their time, not the time of the scan.
TEST(FlushDetector, StartEndAndTooFewCoins) {
  FlushState state;
  // Ten minutes past the hour, so none of the minutes below ends on a whole hour and the hourly
  // RSI step stays out of this test.
  const std::int64_t l = hour_min + 10;
  const std::int64_t start_ts = (l + 1) * minute_ms;
  struct Step {
    const char* why;
    std::int64_t minute;
    int coins;
    double close;
    std::vector<std::string> want;
    bool active;
  };
  // The flush starts at l and ends at l + 2, which makes the two minutes of the end event. Its
  // depth is that of the worst minute, the close of 95, and not that of the last one. At 97.01 the
  // market is down 2.99 %, above the -3 % threshold, and that ends it.
  const Step steps[] = {
      {"100 to 97 is the 3 % drop: a start", l, 120, 97,
       {fmt::format(R"({{"coins":120,"id":"fs-{0}","market_pct":-3.0000000000000027,"ts":{0},"type":"start"}})",
                    start_ts)},
       true},
      {"deeper: no event, the depth follows", l + 1, 120, 95, {}, true},
      {"-2.99 ends it after two whole minutes", l + 2, 120, 97.01,
       {fmt::format(R"({{"depth_pct":{2},"id":"fe-{0}","minutes":2,"signals":0,"started":{1},"ts":{0},"type":"end"}})",
                    start_ts + 2 * minute_ms, start_ts, change_text(95))},
       false},
      {"a new flush", l + 3, 120, 96, {fmt::format(R"({{"coins":120,"id":"fs-{0}","market_pct":{1},"ts":{0},"type":"start"}})",
                                                  start_ts + 3 * minute_ms, change_text(96))},
       true},
      {"99 measurable coins stop it without an end", l + 4, 99, 96, {}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.why);
    // Without this the step with 99 coins would still hold the 120 coins of the step before.
    state.coins.clear();
    set_market(state, step.coins, step.minute, step.close);
    EXPECT_EQ(evaluate(state, step.minute), step.want);
    EXPECT_EQ(state.active, step.active);
    EXPECT_EQ(state.coins_read, static_cast<std::size_t>(step.coins));
    // Below 100 measurable coins there is no market figure at all, while coins_read still tells
    // how many were found.
    EXPECT_EQ(state.market_pct.has_value(), step.coins >= 100);
  }
  ASSERT_TRUE(state.last_flush.has_value()) << "only the end sets it; the silent stop leaves it";
  EXPECT_EQ(types::write_json(*state.last_flush),
            fmt::format(R"({{"depth_pct":{},"end":{},"signals":0,"start":{}}})", change_text(95), start_ts + 2 * minute_ms,
                        start_ts));

  // The threshold is inclusive: a median equal to it starts a flush, one a hair above does not.
  const double median = (97.0 / 100 - 1) * 100;
  // The second threshold is the next double below the median, so the median lies just above it and
  // must not start a flush. Each threshold gets a fresh state, since a flush already in progress
  // would not start again.
  for (const auto& [threshold, starts] : {std::pair{median, true}, std::pair{std::nextafter(median, -4.0), false}}) {
    FlushState fresh;
    set_market(fresh, 120, l, 97);
    EXPECT_EQ(evaluate(fresh, l, {}, {.threshold_pct = threshold}).size(), starts ? 1u : 0u) << threshold;
  }
}

TEST(FlushDetector, FirstScansAndGapsEvaluateNothing) {
  FlushState state;
  const std::int64_t t0 = hour_min * minute_ms + 10000;
  const UniverseEntry entry{.symbol = "AUSDT", .price = 10, .vol24_usd = 5e6};
  // The background is down 10 %, enough for a start, so an empty answer below shows that the
  // minute was not evaluated rather than that the market was calm.
  set_market(state, 120, hour_min, 90);
  EXPECT_TRUE(flush_scan(state, {&entry, 1}, t0, {}).empty()) << "the first scan has no closed minute";
  EXPECT_FALSE(state.market_pct.has_value());
  EXPECT_TRUE(flush_scan(state, {&entry, 1}, t0 + 30000, {}).empty()) << "same minute";
  // These values are planted to see which of them a gap clears: the RSI, the ready mark and the
  // next try go, while the cooldown stays.
  state.coins["AUSDT"].cooldown_until = 42;
  state.coins["AUSDT"].rsi = RsiState{1, 1, 10, 0};
  state.coins["AUSDT"].ready = true;
  state.coins["AUSDT"].next_try = 7;
  // 91 s later: everything measured is forgotten, without an event.
  EXPECT_TRUE(flush_scan(state, {&entry, 1}, t0 + 30000 + 91000, {}).empty());
  const auto& coin = state.coins.at("AUSDT");
  EXPECT_EQ(coin.bars.size(), 1u) << "only the new sample";
  EXPECT_FALSE(coin.rsi.has_value());
  EXPECT_FALSE(coin.ready);
  EXPECT_EQ(coin.next_try, 0);
  EXPECT_EQ(coin.cooldown_until, 42) << "a cooldown survives the reset";
  EXPECT_TRUE(state.coins.at(coin_name(0)).bars.empty());
  EXPECT_EQ(state.coins_read, 0u);
  // Exactly 90 s is no gap: the minute closed meanwhile is evaluated (too few coins now).
  const std::int64_t t1 = t0 + 30000 + 91000;
  // The reset has already left this at 0, so it is set to 5 first; the 0 afterwards can then come
  // just from an evaluation. Together with the 91 seconds above this fixes the limit: a gap has to
  // be longer than 90 seconds.
  state.coins_read = 5;
  EXPECT_TRUE(flush_scan(state, {&entry, 1}, t1 + 90000, {}).empty());
  EXPECT_EQ(state.coins_read, 0u) << "evaluated";
}

// A flush in progress at minute l: 120 background coins down 5 %, and one subject coin with its own bars.
struct SignalCase {
  const char* why;
  int universe_size = 20;       // the subject is the last entry; the others trade 1e9 down to 1e9 - n
  int subject_rank = -1;        // where its volume ranks among the others (-1: least traded)
  double subject_volume = 5e6;  // used when subject_rank is -1
  std::vector<MinuteBar> bars;  // relative minutes: 0 is l
  RsiState rsi{1, 1, 100, 0};
  std::string want;  // "" for no signal, else "trigger window move"
};

// The close is 9 % above the 15-minute low and 11 % below the 60-minute high.
const std::vector<MinuteBar> overshoot = {
    {-59, 100 / 0.89, 100 / 0.89, 100 / 0.89}, {-10, 100 / 1.09, 100 / 1.09, 100 / 1.09}, {0, 100, 100, 100}};

// Builds a state in the middle of a flush, adds the subject coin on top of the falling market and
// returns just the signal events of one scan. Bars and RSI are set anew on each call, but a
// cooldown already in `state` is kept, which the cooldown test relies on.
std::vector<boost::json::object> run_signal(const SignalCase& c, FlushState& state, std::int64_t l) {
  set_market(state, 120, l, 95);
  std::vector<UniverseEntry> universe;
  for (int index = 0; index + 1 < c.universe_size; ++index) {
    universe.push_back({coin_name(index), 95, 1e9 - index});
  }
  // The others trade 1e9 - index, a strictly falling row. The half puts the subject between two of
  // them: rank 1 gives 999999999.5, below coin 0 with 1e9 and above coin 1 with 999999999, so it
  // is the second most traded.
  const double volume = c.subject_rank < 0 ? c.subject_volume : 1e9 - c.subject_rank + 0.5;
  universe.push_back({"SUBUSDT", c.bars.back().close, volume});
  auto& subject = flush_coin(state, "SUBUSDT");
  subject.bars.assign(c.bars.begin(), c.bars.end());
  for (auto& bar : subject.bars) {
    // Turns the relative minutes of the case into real ones, so that 0 becomes l, the minute being
    // evaluated.
    bar.minute += l;
  }
  subject.rsi = c.rsi;
  // With the last close equal to the current one, the live RSI step sees no change and both
  // averages shrink alike. Averages of 1 and 1 therefore stay at RSI 50, and the table sets the
  // RSI by their ratio alone.
  subject.rsi->last_close = c.bars.back().close;
  const std::int64_t now = (l + 1) * minute_ms + 500;
  state.last_minute = l;
  state.last_scan_s = now / 1000 - 1;
  // The market at -5 % is below the default threshold, so a flush marked as active goes on. Its
  // start is set to the end of minute l.
  state.active = true;
  state.since = now - 500;
  std::vector<boost::json::object> signals;
  for (auto& event : flush_scan(state, universe, now, {})) {
    if (event.at("type") == "signal") {
      signals.push_back(std::move(event));
    }
  }
  return signals;
}

// Rounding to two decimals hides the floating-point tail of the move, so the table can state it as
// plain text.
std::string label(const boost::json::object& signal) {
  return fmt::format("{} {} {:.2f}", std::string_view(signal.at("trigger").as_string()),
                     signal.at("window_min").as_int64(), signal.at("move_pct").as_double());
}

TEST(FlushDetector, SignalTable) {
  // A case without `want` expects no signal. The larger move wins: the overshoot rises 9 % from
  // its low within 15 minutes but falls 11 % from its high within 60, so it is a dump. On a tie,
  // 64 to 96 and 192 to 96, both 50 %, the rise stays. A window counts its own minute, so bars
  // from -59 to 0 fill 60 minutes and bars from -14 fill 15. Averages of 1.23 and 1 give an RSI of
  // about 55.2, just over the limit.
  const SignalCase cases[] = {
      {.why = "the overshoot: the 60-minute fall replaces the 15-minute rise", .bars = overshoot, .want = "dump 60 -11.00"},
      {.why = "equal rise and fall: the rise stays chosen",
       .bars = {{-59, 96, 96, 96}, {-3, 64, 192, 96}, {0, 96, 96, 96}},
       .want = "pump 60 50.00"},
      {.why = "bars short of the hour: only the shorter windows",
       .bars = {{-14, 100 / 0.89, 100 / 0.89, 100 / 0.89}, {-10, 100 / 1.09, 100 / 1.09, 100 / 1.09}, {0, 100, 100, 100}},
       .want = "dump 15 -11.00"},
      {.why = "moves below every trigger", .bars = {{-59, 99, 99, 99}, {0, 100, 100, 100}}, .want = ""},
      {.why = "12 coins: k = 1, the most traded never signals", .universe_size = 12, .subject_rank = 0, .bars = overshoot},
      {.why = "12 coins: the second most traded does", .universe_size = 12, .subject_rank = 1, .bars = overshoot,
       .want = "dump 60 -11.00"},
      {.why = "13 coins: k = 2, the second most traded is cut", .universe_size = 13, .subject_rank = 1, .bars = overshoot},
      {.why = "13 coins: the third passes", .universe_size = 13, .subject_rank = 2, .bars = overshoot,
       .want = "dump 60 -11.00"},
      {.why = "a volume a cent under the minimum", .subject_volume = 1999999.99, .bars = overshoot},
      {.why = "the minimum itself passes", .subject_volume = 2000000, .bars = overshoot, .want = "dump 60 -11.00"},
      {.why = "no losses: rsi 100", .bars = overshoot, .rsi = {1, 0, 100, 0}},
      {.why = "rsi just over 55", .bars = overshoot, .rsi = {1.23, 1, 100, 0}},
      {.why = "newest bar not of the minute", .bars = {{-59, 112, 112, 112}, {-1, 100, 100, 100}}},
      {.why = "a zero low says nothing of a rise", .bars = {{-4, 0, 100, 100}, {0, 100, 100, 100}}},
  };
  const std::int64_t l = hour_min + 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FlushState state;
    const auto signals = run_signal(c, state, l);
    if (c.want.empty()) {
      EXPECT_TRUE(signals.empty());
      EXPECT_EQ(state.signals, 0u);
    } else {
      ASSERT_EQ(signals.size(), 1u);
      EXPECT_EQ(label(signals[0]), c.want);
      EXPECT_EQ(state.signals, 1u);
    }
  }
}

TEST(FlushDetector, SignalEventPlanAndCooldown) {
  const std::int64_t l = hour_min + 10;
  // The price goes from 2 to 1.8 and back, a rise of 11.11 % from the low. The event names the
  // 60-minute window although the low is just two minutes old.
  const SignalCase two{.why = "", .bars = {{-59, 2, 2, 2}, {-2, 1.8, 1.8, 1.8}, {0, 2, 2, 2}}};
  FlushState state;
  const auto first = run_signal(two, state, l);
  ASSERT_EQ(first.size(), 1u);
  const std::int64_t ts = (l + 1) * minute_ms;
  const double move = (2 / 1.8 - 1) * 100;
  // One step without a change turns averages of 1 and 1 into 13/14 each. Their ratio is 1, so the
  // RSI is 50. The exact expression is kept so that the written digits agree with the event.
  const double rsi = 100 - 100 / (1 + (13.0 / 14) / (13.0 / 14));
  EXPECT_EQ(types::write_json(first[0]),
            fmt::format(R"({{"exit_at":{1},"id":"fg-{0}-SUBUSDT","market_pct":{4},"move_pct":{2},"price":2.0,)"
                        R"("rsi":{3},"stop":1.88,"symbol":"SUBUSDT","trigger":"pump","ts":{0},"type":"signal",)"
                        R"("volume_usd":5000000.0,"window_min":60}})",
                        ts, ts + 3600000, types::write_json(move), types::write_json(rsi), change_text(95)));
  EXPECT_EQ(state.coins.at("SUBUSDT").cooldown_until, ts + 3600000);
  // The same coin at later minutes, the cooldown ending at the minute whose end is ts + 1 h.
  for (const auto& [offset, signals] : {std::pair{1, 0u}, std::pair{59, 0u}, std::pair{60, 1u}}) {
    // Each offset works on its own copy, so a signal at one of them cannot start a cooldown for
    // the next. At offset 60 the minute ends exactly when the cooldown does, and the coin may
    // signal again; at 59 it is a minute too early.
    FlushState later = state;
    EXPECT_EQ(run_signal(two, later, l + offset).size(), signals) << offset;
  }
}

TEST(FlushDetector, HourlyRsiStepAtTheWholeHour) {
  FlushState state;
  const std::int64_t l = hour_min - 1;  // its end is a whole hour
  const std::int64_t end = hour_min * minute_ms;
  // The live coin goes from 100 to 110, a gain of 10. Each average keeps 13 parts of 14 of its old
  // value, so the gain becomes (13 + 10) / 14 and the loss 13 / 14.
  auto& live = flush_coin(state, "LIVEUSDT");
  live.bars = {{l, 110, 110, 110}};
  live.rsi = RsiState{1, 1, 100, end - 3600000};
  live.ready = true;
  auto& stale = flush_coin(state, "STALEUSDT");
  // Its newest bar is a minute older than the hour's last one, so there is no close to take the
  // step with. The RSI is dropped and has to be loaded again.
  stale.bars = {{l - 1, 10, 10, 10}};
  stale.rsi = RsiState{1, 1, 10, end - 3600000};
  stale.ready = true;
  auto& skipped = flush_coin(state, "SKIPUSDT");
  skipped.bars = {{l, 5, 5, 5}};
  skipped.rsi = RsiState{1, 1, 10, end - 7200000};  // an hour was missed
  skipped.ready = true;
  // Three coins are far too few for a market figure, yet the hourly step runs, so it does not
  // depend on the market being measurable.
  evaluate(state, l);
  EXPECT_EQ(state.coins.at("LIVEUSDT").rsi, (RsiState{(10 + 13.0) / 14, 13.0 / 14, 110, end}));
  EXPECT_FALSE(state.coins.at("STALEUSDT").rsi.has_value()) << "its ticks went stale: loaded again";
  EXPECT_FALSE(state.coins.at("STALEUSDT").ready);
  EXPECT_FALSE(state.coins.at("SKIPUSDT").rsi.has_value());
  EXPECT_TRUE(state.coins.at("LIVEUSDT").ready);
}

TEST(FlushDetector, UniverseTakesFreshUsdtPerpetualsOnly) {
  const std::int64_t now = hour_min * minute_ms;
  MarketBoard board;
  for (const auto& [symbol, age] : std::initializer_list<std::pair<std::string, std::int64_t>>{
           {"BTCUSDT", 0}, {"EDGEUSDT", 599999}, {"OLDUSDT", 600000}, {"BTCUSDT_250328", 0},
           {"BTCUSDC", 0}, {"TSLAUSDT", 0}, {"USDT", 0}}) {
    // The age is taken off now to give the ticker's time. At 599999 ms a price still counts and at
    // 600000, ten minutes, it no longer does.
    apply_ticker(board, symbol, 10, 0, 5e6, now - age);
  }
  apply_funding(board, "NOPRICEUSDT", 0.0001, 0, now);
  board.tradfi = {"TSLAUSDT"};
  std::vector<std::string> names;
  for (const auto& entry : flush_universe(board, now)) {
    names.push_back(entry.symbol);
  }
  // Sorted because the test asks which coins are in the universe, not in which order they come.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BTCUSDT", "EDGEUSDT", "USDT"}));
  FlushState state;
  const auto universe = flush_universe(board, now);
  flush_scan(state, universe, now, {});
  EXPECT_EQ(state.coins.size(), 3u) << "the others get no bar";
  board.tradfi.clear();
  EXPECT_EQ(flush_universe(board, now).size(), 4u) << "an empty TradFi set leaves nothing out";
}

TEST(FlushThresholds, TestModeText) {
  struct Case {
    std::optional<std::string_view> text;
    FlushThresholds want;
  };
  // Spaces, tabs and line ends around the two numbers are skipped. Any other shape gives both
  // defaults, -3 and 55, so in "1,x" the valid first number is not used on its own.
  const Case cases[] = {
      {" -2 , 50 ", {-2, 50}}, {"0,100", {0, 100}}, {"-1.5,\t60\n", {-1.5, 60}}, {"1,2,3", {-3, 55}},
      {"x", {-3, 55}},         {"1", {-3, 55}},     {"1,x", {-3, 55}},         {",", {-3, 55}},
      {std::nullopt, {-3, 55}}, {"", {-3, 55}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_flush_test(c.text), c.want) << c.text.value_or("<unset>");
  }
  ::setenv("KESTRUNE_FLUSH_TEST", " -2 , 50 ", 1);
  // The thresholds are kept after the first read, so the reset is what makes the new variable
  // count. The next check changes the variable without a reset and must still see -2 and 50.
  reset_flush_thresholds();
  EXPECT_EQ(flush_thresholds(), (FlushThresholds{-2, 50}));
  ::setenv("KESTRUNE_FLUSH_TEST", "0,100", 1);
  EXPECT_EQ(flush_thresholds(), (FlushThresholds{-2, 50})) << "read once";
  ::unsetenv("KESTRUNE_FLUSH_TEST");
  // Drops the kept values as well as the variable, so tests that run later in this process find
  // the defaults.
  reset_flush_thresholds();
  EXPECT_EQ(flush_thresholds(), FlushThresholds{});
}

}  // namespace
}  // namespace kestrune::feeds
