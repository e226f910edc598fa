/*
 * Checks the Markdown review from its smallest parts up to whole lines: number texts, tables and
 * group rows first, then sentences found in the full text. Trades are built in memory, without a
 * database, from a list of R results whose order is also their order in time, which streaks,
 * halves and the next-trade split depend on. Tests that need more set single members on those
 * trades before writing the text. A result of exactly 0 is counted with the losses throughout, and
 * several expected numbers rest on that.
 */
#include "bt/review/review_markdown.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "bt/review/review_rows_text.hpp"

namespace kestrune::bt {
namespace {

constexpr std::int64_t day_ms = 86400000;

// A plain long trade whose plan time moves one day per id. The close reason is the same for a win
// and a loss, and stopped is not set, so a test about stop-outs has to set it itself.
ReviewTrade trade(std::int64_t id, double r) {
  return {.id = id, .plan_ms = 1741944600000 + id * day_ms, .mode = "majors", .symbol = "BTCUSDT", .side = "long",
          .tf = "1h", .net_r = r, .close_reason = "stop loss", .decision_bars = 3, .n_tps = 1};
}

std::vector<ReviewTrade> trades_of(std::initializer_list<double> rs) {
  std::vector<ReviewTrade> trades;
  for (const double r : rs) {
    // The size is read before the push, so ids start at 1.
    trades.push_back(trade(static_cast<std::int64_t>(trades.size()) + 1, r));
  }
  return trades;
}

// Asks for a line break on both sides, so part of a longer line does not match. The first line of
// a text, or a last one without a line break, is not found either.
bool has_line(const std::string& text, std::string_view line) {
  return text.find("\n" + std::string(line) + "\n") != std::string::npos;
}

// Exact halves go to the even digit: 0.125 gives +0.12R, 12.5% gives 12% and 37.5% gives 38%.
// 2.345 becomes 2.35 because its double lies slightly above the decimal value. The sign follows
// the value before rounding, so -0.001 keeps its minus while negative zero shows a plus.
TEST(ReviewMarkdown, NumberTexts) {
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {r_text(0.25), "+0.25R"},    {r_text(-1), "-1.00R"},        {r_text(0), "+0.00R"},
      {r_text(-0.0), "+0.00R"},    {r_text(-0.001), "-0.00R"},    {r_text(0.125), "+0.12R"},
      {percent_text(1.0 / 8), "12%"}, {percent_text(3.0 / 8), "38%"}, {percent_text(1), "100%"},
      {fixed_text(2.345, 2), "2.35"}, {fixed_text(1.75, 1), "1.8"},  {std::string(sample_mark(9)), " *"},
      {std::string(sample_mark(10)), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ReviewMarkdown, TablesAndRows) {
  std::string out;
  markdown_table(out, {"", "n", "Win"}, {{"a", "1", "2"}});
  EXPECT_EQ(out, "|  | n | Win |\n|---|---|---|\n| a | 1 | 2 |\n\n");

  // One win among three gives 33%: the trade at 0 counts in n but not as a win.
  const auto three = trades_of({1, -1, 0});
  const auto all = [](const ReviewTrade&) { return std::string("all"); };
  EXPECT_EQ(group_result_row("all", three, all), (TableRow{"all", "3 *", "33%", "+0.00R", "+0.00R", "-"}));
  // No trade maps to this name; the empty group shows zeros instead of dividing by its size.
  EXPECT_EQ(group_result_row("none", three, all), (TableRow{"none", "0 *", "0%", "+0.00R", "+0.00R", "-"}));
  auto ten = trades_of({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  // Two of the ten trades have a best profit, and the median is taken over those two: (2 + 1.5) /
  // 2 = 1.75. The eight without one do not count as 0.
  ten[0].mfe_r = 2;
  ten[1].mfe_r = 1.5;
  EXPECT_EQ(group_result_row("all", ten, all), (TableRow{"all", "10", "100%", "+1.00R", "+10.00R", "1.75"}));
  EXPECT_EQ(group_result_row("all", std::span(ten).first(9), all)[1], "9 *");

  // The panel entries point into three, which has to outlive them. The third trade has no RSI and
  // falls outside the bucket, so n is 2 and the win rate 1 of 2.
  std::vector<PanelTrade> panel{{&three[0], Data{.rsi_14 = 20}}, {&three[1], Data{.rsi_14 = 25}},
                                {&three[2], Data{}}};
  EXPECT_EQ(market_condition_row("RSI < 30", panel, rsi_bucket),
            (TableRow{"RSI < 30", "2 *", "50%", "+0.00R", "2 * / +0.00R", "-"}));
}

// With no trades the text stops after the request and one closing line, so even a missed pass is
// not mentioned.
TEST(ReviewMarkdown, NoTradesEndsAfterTheRequestEvenWithPasses) {
  const std::vector<ReviewPass> passes{{.id = 1, .missed = true}};
  const auto text = write_review_markdown({}, passes, 1741944600000);
  EXPECT_TRUE(text.starts_with("# Backtest review\n\nGenerated 2025-03-14 09:30 UTC. Rows marked * have fewer than "
                               "10 trades: treat them as anecdotes, not findings.\n\n## Request for the reviewer\n\n"))
      << text;
  EXPECT_TRUE(text.ends_with("problem rather than a trading problem.\n\n_No finished trades yet._\n")) << text;
}

// Nine trades are too few for the line. Eleven split into 5 and 6, the middle one going to the
// second half, which then sums to -5 + 5 = 0 with 1 win in 6, or 17%.
TEST(ReviewMarkdown, HalvesAppearFromTenTrades) {
  const struct {
    std::vector<ReviewTrade> trades;
    std::string line;  // empty: no halves line
  } cases[] = {
      {trades_of({1, 1, 1, 1, 1, 1, 1, 1, 1}), ""},
      {trades_of({1, 1, 1, 1, 1, -1, -1, -1, -1, -1}),
       "- First half of the trades averaged +1.00R (win 100%), second half -1.00R (win 0%): learning, fatigue or drift."},
      {trades_of({1, 1, 1, 1, 1, -1, -1, -1, -1, -1, 5}),
       "- First half of the trades averaged +1.00R (win 100%), second half +0.00R (win 17%): learning, fatigue or drift."},
  };
  for (const auto& c : cases) {
    const auto text = write_review_markdown(c.trades, {}, 0);
    if (c.line.empty()) {
      EXPECT_EQ(text.find("- First half"), std::string::npos);
    } else {
      EXPECT_TRUE(has_line(text, c.line)) << text;
    }
  }
}

// The bounds differ in kind: a stop-out of exactly 1.15R is not counted as larger, while a planned
// R:R of exactly 2 and a best profit of exactly 1R are counted. The third trade has no planned R:R
// and joins neither R:R group.
TEST(ReviewMarkdown, HabitLinesTakeTheirBoundsAsWritten) {
  auto trades = trades_of({-1.15, -1.2, 0, 2});
  for (auto& t : trades) {
    t.stopped = t.net_r < 0;
  }
  trades[0].planned_rr1 = 2;
  trades[1].planned_rr1 = 1.5;
  trades[3].planned_rr1 = 3;
  trades[3].mfe_r = 1.5;  // a win kept past its best counts as all of it
  // At 0R this trade counts as a loss, so it is the one that had been at +1R. It also makes three
  // losses, averaging -2.35 / 3 = -0.78R, and a loss streak of 3.
  trades[2].mfe_r = 1;
  // One stop move is enough to count as intervened; the other three average (-1.15 - 1.2 + 2) / 3
  // = -0.12R.
  trades[2].sl_moves = 1;
  const auto text = write_review_markdown(trades, {}, 0);
  for (const auto line : {
           "- Median planned R:R to TP1: 2.00 (TP-weighted plan R: 0.00).",
           "- 1 of 2 stop-outs lost more than 1.15R (gaps, slippage, fees or a stop moved away).",
           "- Planned TP1 R:R >= 2: n=2 * win 50% avg +0.43R. Planned R:R < 2: n=1 * win 0% avg -1.20R.",
           "- On the 1 winners, the median share of the best open profit (MFE) kept at exit was 100% (low = exits "
           "too early or targets too close).",
           "- 1 losing trades had been at least +1R in profit before they lost (average best 1.0R): candidates for "
           "taking partial profit or moving the stop.",
           "- Trades you intervened in (manual close or stop move): n=1 * avg +0.00R; left alone: n=3 * avg -0.12R.",
           "- Average win +2.00R, average loss -0.78R, profit factor 0.85.",
           "- Longest win streak 1, longest loss streak 3, max drawdown 2.35R.",
           "- TP1: hit 0 of 4 planned (0%).",
       }) {
    EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
  }
}

TEST(ReviewMarkdown, ProfitFactorOfZeroLossesAndTheNextTradeSplit) {
  const auto trades = trades_of({1, 0, 0, 2});
  const auto text = write_review_markdown(trades, {}, 0);
  // The two losses sum to 0, and the expected factor is 3 / 1e-9: a tiny divisor stands in for
  // zero, so the result stays finite.
  EXPECT_TRUE(has_line(text, "- Average win +1.50R, average loss +0.00R, profit factor 3000000000.00.")) << text;
  const auto split = next_trade_split(trades);
  // The first trade has none before it, which leaves three pairs: 1 then 0 follows a win; 0 then 0
  // and 0 then 2 follow a loss and sum to 2.
  EXPECT_EQ(split.after_win.n, 1u);
  EXPECT_EQ(split.after_loss.n, 2u);
  EXPECT_EQ(split.after_loss.sum, 2.0);
}

}  // namespace
}  // namespace kestrune::bt
