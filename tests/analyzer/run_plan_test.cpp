/*
 * Checks how a run is planned: found moves are sorted, control windows are picked from the same
 * coins, and both are grouped into one job per coin. A last test puts move documents in order.
 * moves_on builds the sorted list and the per-coin map from the same moves, because
 * pick_control_windows takes both. Its picks follow from run id, coin and time through run_seed
 * and pool_key, so the tests can ask for the same windows again.
 */
#include "analyzer/run_plan.hpp"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analyzer/control_windows.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using types::day_ms;
using types::minute_ms;

// Integer division cuts the start to a whole minute: 1,700,000,000,000 is 20 seconds past one and
// becomes 1,699,999,980,000. The end is exactly three days later.
constexpr RunPeriod period{.start = 1'700'000'000'000 / minute_ms * minute_ms,
                           .end = 1'700'000'000'000 / minute_ms * minute_ms + 3 * day_ms};

ScanMove scan_move(std::string symbol, std::int64_t start, std::uint8_t dir = 0) {
  return ScanMove{std::move(symbol), 0.01, Move{.start = start, .end = start + 5 * minute_ms, .peak = start + 9 * minute_ms, .dir = dir}};
}

// The same moves in two forms, as one list over all coins and grouped by coin; the two must agree.
struct PlanInput {
  std::vector<ScanMove> moves;
  SymbolMoves symbol_moves;
};

// `coins` coins with `per_coin` moves each, ten minutes apart from two hours in, so most of the period stays free.
PlanInput moves_on(std::size_t coins, std::size_t per_coin) {
  PlanInput input;
  for (std::size_t coin = 0; coin < coins; ++coin) {
    const std::string symbol = fmt::format("C{:03}USDT", coin);
    for (std::size_t index = 0; index < per_coin; ++index) {
      auto move = scan_move(symbol, period.start + 2 * types::hour_ms + static_cast<std::int64_t>(index) * 10 * minute_ms);
      // This copy has to come before the next line, which moves the whole entry away.
      input.symbol_moves[symbol].push_back(move.move);
      input.moves.push_back(std::move(move));
    }
  }
  sort_scan_moves(input.moves);
  return input;
}

TEST(PickControlWindows, QuotaAndPerCoinCount) {
  struct Case {
    std::string_view name;
    std::size_t coins, per_coin, want;
  };
  // For 3 coins, 40 / 3 rounds up to 14 windows a coin. That makes 42 candidates, and the two with
  // the largest keys are dropped.
  const Case cases[] = {
      {"one move: one window", 1, 1, 1},
      {"60 coins x 1 move: quota 40 of 60 candidates", 60, 1, 40},
      {"100 moves on 3 coins: k 14, 42 candidates, 40 kept", 3, 34, 40},  // 102 moves, same quota
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = moves_on(c.coins, c.per_coin);
    const auto kept = pick_control_windows(input.moves, input.symbol_moves, "m1700000000", period, 15 * minute_ms);
    EXPECT_EQ(kept.size(), c.want);
    // The kept ones are the smallest keys of the pool, ascending.
    const std::uint64_t seed = run_seed("m1700000000");
    for (std::size_t index = 1; index < kept.size(); ++index) {
      EXPECT_LE(pool_key(seed, kept[index - 1].symbol, kept[index - 1].t), pool_key(seed, kept[index].symbol, kept[index].t));
    }
    std::set<std::string> coins;
    for (const auto& window : kept) {
      coins.insert(window.symbol);
      // The 30 minutes before a window's time must themselves begin at least an hour after the
      // period's start.
      EXPECT_GE(window.t - 30 * minute_ms, period.start + types::hour_ms);
    }
    // 14 a coin for 3 coins: no coin gives more than its share.
    for (const auto& coin : coins) {
      EXPECT_LE(std::ranges::count(kept, coin, &ControlWindow::symbol), c.coins == 3 ? 14 : 1);
    }
  }
}

TEST(PickControlWindows, SameRunSameWindowsAndNoneWithoutMoves) {
  const auto input = moves_on(5, 2);
  const auto first = pick_control_windows(input.moves, input.symbol_moves, "m42", period, 15 * minute_ms);
  EXPECT_EQ(first, pick_control_windows(input.moves, input.symbol_moves, "m42", period, 15 * minute_ms));
  // One changed digit in the run id is enough for a different choice.
  EXPECT_NE(first, pick_control_windows(input.moves, input.symbol_moves, "m43", period, 15 * minute_ms));
  EXPECT_TRUE(pick_control_windows({}, {}, "m42", period, 15 * minute_ms).empty());
}

TEST(BuildSymbolJobs, MovesThenControlsSmallestJobsFirst) {
  const std::vector<ScanMove> moves{scan_move("ZZZUSDT", 100), scan_move("AAAUSDT", 200), scan_move("ZZZUSDT", 300, 1),
                                    scan_move("AAAUSDT", 400), scan_move("AAAUSDT", 500)};
  const std::vector<ControlWindow> controls{{"AAAUSDT", 50}, {"ZZZUSDT", 60}, {"GONEUSDT", 70}, {"MMMUSDT", 80}};
  const std::vector<UniverseEntry> universe{{"AAAUSDT", 0.01}, {"MMMUSDT", 0.5}, {"ZZZUSDT", 0.01}};
  const auto jobs = build_symbol_jobs(moves, controls, universe);
  // GONEUSDT is not in the universe, so its control window makes no job: four coins are named and
  // three jobs remain.
  ASSERT_EQ(jobs.size(), 3u);
  // A coin with no moves still gets a job for its control window, with the tick size from the
  // universe. An item without a move is a control.
  EXPECT_EQ(jobs[0], (SymbolJob{"MMMUSDT", 0.5, {{80, std::nullopt}}}));
  EXPECT_EQ(jobs[1].symbol, "ZZZUSDT");  // 3 items, before AAAUSDT's 4 despite its name
  // Moves stay in list order and controls follow them, so time 60 comes after 300: items are not
  // sorted by time.
  EXPECT_EQ(jobs[1].items, (std::vector<WindowItem>{{100, moves[0].move}, {300, moves[2].move}, {60, std::nullopt}}));
  EXPECT_EQ(jobs[2].symbol, "AAAUSDT");
  EXPECT_EQ(jobs[2].items.size(), 4u);
  EXPECT_EQ(jobs[2].items.back(), (WindowItem{50, std::nullopt}));
}

TEST(SortScanMoves, ByStartThenSymbolKeepingOneCoinsOrder) {
  std::vector<ScanMove> moves{scan_move("SOLUSDT", 100), scan_move("ADAUSDT", 100), scan_move("ADAUSDT", 100, 1),
                              scan_move("BTCUSDT", 50)};
  sort_scan_moves(moves);
  EXPECT_EQ(moves[0].symbol, "BTCUSDT");
  EXPECT_EQ(moves[1].symbol, "ADAUSDT");
  // Both ADAUSDT moves start at 100 and differ only in dir, so dir 0 before 1 shows that equal
  // entries keep their order.
  EXPECT_EQ(moves[1].move.dir, 0);
  EXPECT_EQ(moves[2].move.dir, 1);
  EXPECT_EQ(moves[3].symbol, "SOLUSDT");
}

TEST(SortMoveDocuments, StartThenSymbolBytesStable) {
  auto document = [](std::int64_t start, std::string symbol, std::string text) {
    return MoveDocument{.start = start, .symbol = std::move(symbol), .text = std::move(text)};
  };
  std::vector<MoveDocument> documents{document(5, "BTCUSDT", "a"), document(5, "BTC", "b"), document(0, "X", "c"),
                                      document(-3, "Y", "d"),       document(5, "BTC", "e"), document(5, "\xC3", "f")};
  // Start -3 gives d and 0 gives c. At start 5 the shorter BTC comes before BTCUSDT, so b and e
  // precede a.
  sort_move_documents(documents);
  std::string order;
  for (const auto& document : documents) {
    order += document.text;
  }
  // The two BTC documents keep their order; a byte past ASCII sorts after every letter.
  EXPECT_EQ(order, "dcbeaf");
}

}  // namespace
}  // namespace kestrune::analyzer
