/*
 * Drives the live alert scan one second at a time and checks which price, volume and funding
 * alerts come out. Detector owns a board, the rules and a clock: tick() and funding() write at the
 * current time, and scan() evaluates the board and then moves the clock on a second. An update
 * therefore has to come before the scan that should see it, and hold() repeats that pair. Results
 * are compared as short "kind/window" texts with a sign, while the last alert stays available for
 * its numbers. The final test checks only how an alert record is written.
 */
#include "feeds/live_alerts.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::feeds {
namespace {

constexpr std::int64_t t0 = 1'700'000'000'000;
// The 24-hour volume that ticks carry unless a test gives its own; the volume floor test sets its
// limit to twice this.
constexpr double big_volume = 1e9;

// A board whose one symbol the test moves second by second.
class Detector {
public:
  explicit Detector(LiveRules rules = quiet_rules()) : rules_(rules) {}

  // Only the check under test is on.
  static LiveRules quiet_rules() {
    // A threshold of zero switches its check off. cooldown_min differs: with zero there, an alert
    // repeats on every scan.
    LiveRules rules;
    rules.price_1m_pct = 0;
    rules.price_5m_pct = 0;
    rules.vol_mult = 0;
    rules.funding_pct = 0;
    rules.cooldown_min = 10;
    return rules;
  }

  void tick(double price, double volume = big_volume, std::string symbol = "ABCUSDT") {
    apply_ticker(board, symbol, price, 0, volume, now);
  }
  // The rate is a fraction while funding_pct is in percent, so 0.003 stands for 0.3 %. A next time
  // of 0 means no funding is scheduled.
  void funding(double rate, std::int64_t next = t0 + 3600000, std::string symbol = "ABCUSDT") {
    apply_funding(board, symbol, rate, next, now);
  }
  // Scans at now, then moves a second on; the alerts' "kind/window/dir" texts.
  std::vector<std::string> scan() {
    std::vector<std::string> out;
    for (const auto& alert : scan_live_alerts(board, now, rules_)) {
      out.push_back(std::string(alert.kind) + "/" + std::string(alert.window) + (alert.value > 0 ? "+" : "-"));
      // Kept across scans that raise nothing, so a test can read the numbers of an alert several
      // steps later.
      last = alert;
    }
    now += 1000;
    return out;
  }
  // Holds the price for `seconds` scans, collecting every alert.
  std::vector<std::string> hold(int seconds, double price, double volume = big_volume) {
    std::vector<std::string> all;
    for (int second = 0; second < seconds; ++second) {
      tick(price, volume);
      for (auto& alert : scan()) {
        all.push_back(std::move(alert));
      }
    }
    return all;
  }

  MarketBoard board;
  LiveRules rules_;
  std::int64_t now = t0;
  MarketAlert last;
};

using Alerts = std::vector<std::string>;

TEST(LiveAlerts, PriceWindowsNeedTheirHistoryAndTheFiveMinuteOneYieldsToTheOneMinuteOne) {
  auto rules = Detector::quiet_rules();
  rules.price_1m_pct = 3;
  rules.price_5m_pct = 6;
  {
    Detector d(rules);
    // Sixty scans cover seconds 0 to 59. The next one, at second 60, is the first with a sample a
    // full minute old: 104 against 100 is 4 %.
    EXPECT_EQ(d.hold(60, 100), Alerts{});
    EXPECT_EQ(d.hold(1, 104), Alerts{"price/1m+"}) << "a 60 s baseline exists from the 61st second";
    EXPECT_DOUBLE_EQ(d.last.value, 4);
    EXPECT_EQ(d.last.price, 104);
    EXPECT_EQ(d.last.extra, 0);
  }
  {
    // Both windows up: only the one-minute alert.
    Detector d(rules);
    d.hold(300, 100);
    EXPECT_EQ(d.hold(1, 110), Alerts{"price/1m+"});
  }
  {
    // Up over five minutes, down over one: both (no cooldown, or the jump's own one-minute alert would hold
    // the five-minute one back).
    auto no_cooldown = rules;
    no_cooldown.cooldown_min = 0;
    Detector d(no_cooldown);
    // At second 300, the price of 110 is compared with 120 from second 240, about -8.3 %, and with
    // 100 from second 0, which is +10 %.
    d.hold(240, 100);
    d.hold(60, 120);
    EXPECT_EQ(d.hold(1, 110), (Alerts{"price/1m-", "price/5m+"}));
  }
  {
    // The five-minute move waits while a one-minute alert of its direction cools down.
    Detector d(rules);
    // The jump comes at second 240. The last scan, at second 300, compares with 104 from that
    // second for one minute and with 100 from second 0 for five.
    d.hold(240, 100);
    EXPECT_EQ(d.hold(1, 104), Alerts{"price/1m+"});
    d.hold(59, 104);
    EXPECT_EQ(d.hold(1, 106.5), Alerts{}) << "1m is 2.4 %, 5m 6.5 % inside the 1m cooldown";
  }
}

TEST(LiveAlerts, CooldownsAreByDirectionAndZeroRepeatsEverySecond) {
  auto rules = Detector::quiet_rules();
  rules.price_1m_pct = 3;
  Detector d(rules);
  d.hold(61, 100);
  EXPECT_EQ(d.hold(1, 90), Alerts{"price/1m-"});
  EXPECT_EQ(d.hold(5, 90), Alerts{}) << "still down 10 %, cooling";
  // A full minute at 90 moves the one-minute baseline down to 90, so 99 is a rise of 10 %.
  d.hold(60, 90);
  EXPECT_EQ(d.hold(1, 99), Alerts{"price/1m+"}) << "the up move has its own cooldown";

  rules.cooldown_min = 0;
  Detector repeat(rules);
  // The baseline stays at 100 for these three scans, so each sees the same 10 % drop.
  repeat.hold(61, 100);
  EXPECT_EQ(repeat.hold(3, 90), (Alerts{"price/1m-", "price/1m-", "price/1m-"}));
}

TEST(LiveAlerts, StaleTicksLoseTheirHistoryAndGatesSkipChecksButKeepHistory) {
  auto rules = Detector::quiet_rules();
  rules.price_1m_pct = 3;
  {
    Detector d(rules);
    d.hold(61, 100);
    d.now += 600000;  // the tick is stale now
    EXPECT_EQ(d.scan(), Alerts{});
    EXPECT_FALSE(d.board.history.contains("ABCUSDT"));
    // If the old samples at 100 had survived, 120 could have been measured against them.
    EXPECT_EQ(d.hold(60, 120), Alerts{}) << "back, but without a minute of new samples";
    EXPECT_EQ(d.hold(1, 130), Alerts{"price/1m+"});
  }
  {
    Detector d(rules);
    d.board.tradfi = {"ABCUSDT"};
    d.hold(61, 100);
    EXPECT_EQ(d.hold(1, 120), Alerts{}) << "TradFi is left out";
    // 61 scans and one more: samples are stored even while the symbol is left out. That is why the
    // alert comes at once when include_tradfi is turned on.
    EXPECT_EQ(d.board.history.at("ABCUSDT").size(), 62u);
    d.rules_.include_tradfi = true;
    EXPECT_EQ(d.hold(1, 130), Alerts{"price/1m+"});
  }
  {
    Detector d(rules);
    d.rules_.min_vol24_usd = 2e9;
    d.hold(61, 100);
    EXPECT_EQ(d.hold(1, 120), Alerts{}) << "below the 24-hour volume floor";
  }
  {
    Detector d(rules);
    d.hold(400, 100);
    // The last scan is at second 399, so samples from second 69 on remain.
    EXPECT_EQ(d.board.history.at("ABCUSDT").size(), 331u) << "330 s of history and the current second";
  }
}

TEST(LiveAlerts, VolumeBurstsAgainstTheAverageMinute) {
  auto rules = Detector::quiet_rules();
  rules.vol_mult = 10;
  rules.vol_min_usd = 300000;
  // The day's volume used here is far below big_volume, so the floor is removed to leave only the
  // burst rules.
  rules.min_vol24_usd = 0;
  Detector d(rules);
  const double day = 144e6;  // an average minute of 100000
  // The last minute's turnover is taken as the rise in 24-hour volume plus one average minute. A
  // rise of 800000 gives about 900556 against an average of 100556, just under 9 times; a rise of
  // 1000000 gives about 10.9 times.
  d.hold(61, 100, day);
  EXPECT_EQ(d.hold(1, 100, day + 800000), Alerts{}) << "9x the average minute";
  // Sixty scans at the old volume push the raised sample out of the baseline position.
  d.hold(60, 100, day);
  EXPECT_EQ(d.hold(1, 100, day + 1e6), Alerts{"volume/1m+"});
  const double avg = (day + 1e6) / 1440;
  EXPECT_DOUBLE_EQ(d.last.extra, 1e6 + avg);
  EXPECT_DOUBLE_EQ(d.last.value, (1e6 + avg) / avg);

  Detector falling(rules);
  falling.hold(61, 100, day);
  // The drop of 5000000 far outweighs the added average minute, so the sum would be negative.
  EXPECT_EQ(falling.hold(1, 100, day - 5e6), Alerts{}) << "a falling day clamps to 0";

  Detector small(rules);
  // The same rise as above passes the multiple, but its roughly 1.1 million is under this minimum.
  small.rules_.vol_min_usd = 2e6;
  small.hold(61, 100, day);
  EXPECT_EQ(small.hold(1, 100, day + 1e6), Alerts{}) << "a burst below vol_min_usd";
}

TEST(LiveAlerts, FundingLatchesAndReArmsBelowFourFifths) {
  auto rules = Detector::quiet_rules();
  rules.funding_pct = 0.3;
  struct Step {
    double rate;
    Alerts want;
  };
  // The threshold is 0.3 % and four fifths of it is 0.24 %. The latch ignores the sign, so after
  // the alert at -0.35 % a swing to 0.29 % does not re-arm it, and -0.31 % stays quiet.
  const std::vector<Step> extreme_at_start = {
      {0.004, {}},                        // first sight: latched quietly
      {0.004, {}},
      {0.0025, {}},                       // 0.25 %: between 0.8x and the threshold, still latched
      {0.0031, {}},
      {0.0023, {}},                       // below 0.24 %: re-armed
      {-0.0035, {"funding/-"}},           // crosses again, the other way
      {0.0029, {}},
      {-0.0031, {}},                      // flapping above 0.8x: one alert, not many
  };
  Detector d(rules);
  d.tick(100);
  for (const auto& step : extreme_at_start) {
    d.funding(step.rate);
    EXPECT_EQ(d.scan(), step.want) << step.rate;
  }
  // From the alert at -0.35 %. A symbol without an entry in funding_hours gets 8 hours.
  EXPECT_EQ(d.last.extra, 8.0);

  Detector calm(rules);
  calm.board.funding_hours = {{"ABCUSDT", 4.0}};
  calm.tick(100);
  // A first sight below the threshold leaves the symbol armed, so the next rate can alert.
  calm.funding(0.0001);
  EXPECT_EQ(calm.scan(), Alerts{});
  calm.funding(0.003);
  EXPECT_EQ(calm.scan(), Alerts{"funding/+"}) << "exactly at the threshold";
  EXPECT_EQ(calm.last.extra, 4.0);

  Detector unscheduled(rules);
  unscheduled.tick(100);
  // An extreme rate with no funding time is skipped completely and leaves no funding_seen entry.
  unscheduled.funding(0.01, 0);
  EXPECT_EQ(unscheduled.scan(), Alerts{});
  EXPECT_FALSE(unscheduled.board.funding_seen.contains("ABCUSDT"));
}

TEST(LiveAlerts, AlertRecordIsWrittenInFieldOrderWithNull) {
  // JSON has no NaN, so the missing price becomes null. The whole double 2 keeps its decimal as
  // 2.0, while the integer ts has none.
  const MarketAlert alert{.ts = 5, .symbol = "ABCUSDT", .kind = "oi", .window = "5m", .value = 1.5,
                          .price = std::numeric_limits<double>::quiet_NaN(), .extra = 2};
  EXPECT_EQ(alert.to_json(), R"({"ts":5,"symbol":"ABCUSDT","kind":"oi","window":"5m","value":1.5,"price":null,"extra":2.0})");
}

}  // namespace
}  // namespace kestrune::feeds
