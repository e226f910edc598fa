/*
 * Checks which symbols the sweep picks and when a reading of open interest or of the long/short
 * ratio raises an alert. Readings are played one second apart through check_oi_ls, which keeps its
 * latches and cooldowns on the board between calls. A ratio alert fires once on entering an
 * extreme and needs a calmer reading before it can fire again.
 */
#include "feeds/oi_sweep.hpp"

#include <gtest/gtest.h>

namespace kestrune::feeds {
namespace {

constexpr std::int64_t sweep_now = 1'700'000'000'000;

TEST(OiSweep, PicksFreshUsdtPerpetualsOutsideTradfiByVolume) {
  MarketBoard board;
  apply_ticker(board, "BTCUSDT", 1, 0, 9e9, sweep_now);
  apply_ticker(board, "ETHUSDT", 1, 0, 5e9, sweep_now);
  apply_ticker(board, "SOLUSDT", 1, 0, 7e9, sweep_now);
  // This symbol and the next two have a volume between BTCUSDT and SOLUSDT, so a filter that let
  // one through would change even the pick of two.
  apply_ticker(board, "BTCUSDC", 1, 0, 8e9, sweep_now);
  apply_ticker(board, "OLDUSDT", 1, 0, 8e9, sweep_now - 600000);
  apply_ticker(board, "TSLAUSDT", 1, 0, 8e9, sweep_now);
  board.tradfi = {"TSLAUSDT"};
  EXPECT_EQ(pick_sweep_symbols(board, 10, sweep_now), (std::vector<std::string>{"BTCUSDT", "SOLUSDT", "ETHUSDT"}));
  EXPECT_EQ(pick_sweep_symbols(board, 2, sweep_now), (std::vector<std::string>{"BTCUSDT", "SOLUSDT"}));
  EXPECT_TRUE(pick_sweep_symbols(board, 0, sweep_now).empty());
}

struct Reading {
  std::optional<adapters::OiChange> oi;
  std::optional<double> ls;
  std::vector<std::string> want;  // "kind+" / "kind-" by dir of value
};

// The two kinds have different neutral points: a ratio is balanced at 1, a change in open interest
// at 0.
std::vector<std::string> labels(const std::vector<MarketAlert>& alerts) {
  std::vector<std::string> out;
  for (const auto& alert : alerts) {
    out.push_back(std::string(alert.kind) + (alert.kind == "ls" ? (alert.value >= 1 ? "+" : "-")
                                                                 : (alert.value > 0 ? "+" : "-")));
  }
  return out;
}

// A new board for each call keeps latches and cooldowns from leaking between sequences. The ticker
// is renewed at each step so that the symbol stays fresh, with a volume of 5e6 above the default
// minimum of 2e6.
void run_readings(const LiveRules& rules, const std::vector<Reading>& readings) {
  MarketBoard board;
  std::int64_t at = sweep_now;
  for (const auto& reading : readings) {
    apply_ticker(board, "ABCUSDT", 10, 0, 5e6, at);
    EXPECT_EQ(labels(check_oi_ls(board, "ABCUSDT", reading.oi, reading.ls, at, rules)), reading.want)
        << "at step " << (at - sweep_now) / 1000;
    at += 1000;
  }
}

TEST(OiSweep, OpenInterestAndLongShortChecks) {
  LiveRules rules;
  rules.cooldown_min = 0;
  // The open interest limit of 5 is inclusive and applies to the size of the change, so 5 and -6
  // fire and 4.9 does not. With limits of 3.5 and 0.4, the ratio re-arms only between 0.4 x 1.1 =
  // 0.44 and 3.5 x 0.9 = 3.15: 3.2 and 0.42 stay latched, 3.0 and 1.0 re-arm.
  run_readings(rules, {
                          {adapters::OiChange{5, 1e6}, {}, {"oi+"}},
                          {adapters::OiChange{-6, 1e6}, {}, {"oi-"}},
                          {adapters::OiChange{4.9, 1e6}, {}, {}},
                          // Extreme at the first reading: latched quietly.
                          {{}, 4.0, {}},
                          {{}, 3.2, {}},  // between 0.9x and ls_high: still latched
                          {{}, 3.0, {}},  // re-armed below 0.9x
                          {{}, 3.5, {"ls+"}},
                          {{}, 0.42, {}},  // latched from the high side, inside 1.1x of ls_low
                          {{}, 1.0, {}},
                          {{}, 0.4, {"ls-"}},
                      });
  // A calm first reading arms the first extreme one.
  run_readings(rules, {{{}, 1.0, {}}, {{}, 0.3, {"ls-"}}});
  // With ls_high below 1 a high extreme can point down.
  LiveRules low_high = rules;
  low_high.ls_high = 0.8;
  low_high.ls_low = 0;
  // 0.5 is below 0.8 x 0.9 = 0.72 and so arms the check; 0.85 then passes the high limit while
  // still under 1.
  run_readings(low_high, {{{}, 0.5, {}}, {{}, 0.85, {"ls-"}}});
  // Oi off, cooldown on.
  LiveRules cooling;
  // Zero turns the check off; taken as a limit, it would let every change through.
  cooling.oi_5m_pct = 0;
  run_readings(cooling, {{adapters::OiChange{50, 1e6}, {}, {}}});
  cooling.oi_5m_pct = 5;
  // The second reading comes one second later, well within the default cooldown of ten minutes.
  run_readings(cooling, {{adapters::OiChange{6, 1e6}, {}, {"oi+"}}, {adapters::OiChange{6, 1e6}, {}, {}}});
}

TEST(OiSweep, SymbolsThatFailTheGatesRaiseNothingAndKeepTheirSets) {
  LiveRules rules;
  MarketBoard board;
  apply_ticker(board, "LOWUSDT", 10, 0, 1e6, sweep_now);
  apply_ticker(board, "OLDUSDT", 10, 0, 1e7, sweep_now - 600000);
  apply_ticker(board, "GOLDUSDT", 10, 0, 1e7, sweep_now);
  board.tradfi = {"GOLDUSDT"};
  // One gate each: volume under the minimum, a tick exactly ten minutes old, a tradfi symbol while
  // those are excluded, and a symbol the board does not know.
  for (const std::string symbol : {"LOWUSDT", "OLDUSDT", "GOLDUSDT", "NONEUSDT"}) {
    EXPECT_TRUE(check_oi_ls(board, symbol, adapters::OiChange{50, 1}, 9.0, sweep_now, rules).empty()) << symbol;
  }
  EXPECT_TRUE(board.ls_seen.empty());
  rules.include_tradfi = true;
  // Just the open interest alert: the refused call above left no ratio behind, so 9.0 is the first
  // reading and is latched quietly.
  EXPECT_TRUE(labels(check_oi_ls(board, "GOLDUSDT", adapters::OiChange{50, 1}, 9.0, sweep_now, rules)) ==
              std::vector<std::string>{"oi+"});
}

}  // namespace
}  // namespace kestrune::feeds
