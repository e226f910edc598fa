// A batch of twelve trades and three passes, written through the journal, must export the review files byte for
// byte as tests/data/bt/review_golden.{md,json}. A mismatch leaves the text made beside the test's temporary
// files, to compare with the expected one.
#include <gtest/gtest.h>

#include <fstream>

#include "bt/review/review_markdown.hpp"
#include "bt/review/review_records.hpp"
#include "db_fixture.hpp"
#include "review_fixture.hpp"
#include "support/temp_dir.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

constexpr std::int64_t start_ms = 1741944600000;  // 2025-03-14 09:30 UTC
constexpr std::int64_t hour_ms = 3600000;

// One trade of the batch. SetUp copies these members onto a ready-made row and works out the rest,
// such as the hit flags, the close reason and the close time, from net_r, plan_json and the
// position in the list.
struct GoldenTrade {
  std::string mode;
  std::string symbol;
  std::string side;
  std::string tf;
  std::string tag;
  double net_r;
  // Empty also leaves the stored mae_r empty, so the two are present or absent together.
  std::optional<double> mfe_r;
  std::int64_t decision_bars;
  bool blind;
  std::string plan_json;
  std::string events_json;
  std::optional<std::string> context_json;
};

// Risks 100 - 95 = 5 to gain 110 - 100 = 10, a planned R:R of 2.
const std::string limit_plan = R"({"side":"long","entry1":{"price":100},"sl":95,"tps":[{"price":110,"pct":100}]})";
// With no entry price, the panel's last close of 2.0 stands in: the risk is 0.2, the targets lie
// 1R and 2R away, and at half each they weigh to 1.5R.
const std::string market_plan =
    R"({"side":"short","entry1":{"price":null},"sl":2.2,"be_after_tp1":true,"tps":[{"price":1.8,"pct":50},)"
    R"({"price":1.6,"pct":50}]})";
// SetUp recognises the trades with a second entry by this exact text. The note holds a |, which is
// also the cell separator of a Markdown table.
const std::string noted_plan =
    R"({"side":"long","note":"range break | retest","entry1":{"price":50},"entry2":{"price":48},"sl":45,)"
    R"("tps":[{"price":60,"pct":50},{"price":70,"pct":30},{"price":80,"pct":20}]})";
const std::string panel_a =
    R"({"last_close":2.0,"candles_before":[[0,1,2,0.5,1.5,1000]],"data":{"funding_rate_8h":-0.06,)"
    R"("oi_change_pct_24h":3.5,"price_change_pct_24h":-1.2,"rsi_14":28,"global_long_short_ratio":1.4,)"
    R"("ratio_extreme":"high","volume_24h_median_ratio":2.5,"basis_pct":-0.2,"composite_score":80}})";
// Differs from panel_a in its optional members: it has a funding flip and a partial composite, but
// no ratio extreme and no composite score.
const std::string panel_b =
    R"({"last_close":2.0,"data":{"funding_rate_8h":0.02,"funding_flip":"to_positive","oi_change_pct_24h":-1,)"
    R"("price_change_pct_24h":0.2,"rsi_14":55,"global_long_short_ratio":0.9,"volume_24h_median_ratio":1.2,)"
    R"("basis_pct":0.1,"composite_partial":3}})";
// Counts as one manual close and one stop move; the filled entry is no intervention.
const std::string interventions =
    R"([{"text":"Manual close 50% requested"},{"text":"SL move to {p:101} requested"},{"text":"Filled entry 1"}])";

// List order is time order, since SetUp derives the plan time from the index. Among the rows are
// tags that differ in case alone, a tag with a | in it, a result of exactly 0, and a last row
// whose plan and events are not valid JSON.
std::vector<GoldenTrade> golden_trades() {
  return {
      {"majors", "BTCUSDT", "long", "1h", "breakout", 2.1, 2.5, 3, true, noted_plan, "[]", std::nullopt},
      {"majors", "ETHUSDT", "short", "15m", "", -1.0, 0.4, 6, false, limit_plan, "[]", std::nullopt},
      {"shitcoins", "ABCUSDT", "short", "5m", "fade", -1.3, std::nullopt, 12, false, market_plan, "[]", panel_a},
      {"shitcoins", "XYZUSDT", "short", "1h", "fade", 0.8, 1.6, 15, true, market_plan, interventions, panel_b},
      {"majors", "SOLUSDT", "long", "4h", "Breakout", 0, 1.2, 0, false, limit_plan, "[]", std::nullopt},
      {"shitcoins", "ABCUSDT", "short", "15m", "breakout", 3.2, 3.4, 40, false, market_plan, "[]", panel_a},
      {"majors", "BTCUSDT", "long", "1h", "", -0.5, 1.1, 8, true, limit_plan, interventions, std::nullopt},
      {"shitcoins", "DEFUSDT", "long", "1m", "fade", 1.4, 1.5, 22, false, noted_plan, "[]", panel_b},
      {"majors", "ETHUSDT", "short", "1h", "breakout|retest", -1.0, 0.2, 4, false, limit_plan, "[]", std::nullopt},
      {"shitcoins", "GHIUSDT", "long", "15m", "", 0.6, 0.9, 5, true, limit_plan, "[]", panel_b},
      {"majors", "BTCUSDT", "short", "5m", "fade", 2.0, 2.0, 45, false, noted_plan, "[]", R"({"last_close":1})"},
      {"shitcoins", "JKLUSDT", "long", "1h", "breakout", -0.2, 0.3, 20, false, "{", "[", R"({"data":[1]})"},
  };
}

class ReviewGolden : public db::testing::ReplayDb {
protected:
  void SetUp() override {
    // This override replaces the base fixture's SetUp, so that one has to be called by hand,
    // before conn() is used.
    ReplayDb::SetUp();
    const auto trades = golden_trades();
    for (std::size_t k = 0; k < trades.size(); ++k) {
      const auto& g = trades[k];
      // Seven-hour steps put the twelfth trade 77 hours after the first, still before the
      // generation time at 100 hours.
      const std::int64_t plan_ms = start_ms + static_cast<std::int64_t>(k) * 7 * hour_ms;
      auto row = testing::review_trade_row(plan_ms, g.net_r);
      // Session and trade hold their own copies of these values, so both are set to keep the pair
      // consistent.
      row.session.mode = row.trade.mode = g.mode;
      row.session.symbol = row.trade.symbol = g.symbol;
      row.trade.side = g.side;
      row.session.plan_tf = row.trade.tf = g.tf;
      row.trade.tag = g.tag;
      row.trade.mfe_r = g.mfe_r;
      row.trade.mae_r = g.mfe_r ? std::optional<double>(-0.5) : std::nullopt;
      row.session.decision_bars = row.trade.decision_bars = g.decision_bars;
      row.session.blind = g.blind;
      row.session.context_json = g.context_json;
      row.trade.entry2_planned = g.plan_json == noted_plan;
      // Of the trades with noted_plan, those at 2.1 and 2.0 fill the second entry and the one at
      // 1.4 does not.
      row.trade.entry2_filled = row.trade.entry2_planned && g.net_r > 1.5;
      row.trade.r_without_entry2 = row.trade.entry2_planned ? std::optional<double>(g.net_r - 0.3) : std::nullopt;
      row.trade.tp1_hit = g.net_r > 0;
      // Strictly above 2: the trade at 2.0 hits just its first target, while 2.1 and 3.2 hit both.
      row.trade.tp2_hit = g.net_r > 2;
      // Comparing doubles exactly works here because net_r comes from the literal -1.0 without
      // arithmetic.
      row.trade.sl_then_tp1 = g.net_r == -1.0;
      row.trade.close_reason = g.net_r > 0 ? "TP1" : g.net_r == 0 ? "breakeven" : "stop loss";
      // Trades 3, 7 and 11, counted from 0, have no close time. The others close (k + 1) times 90
      // minutes after their plan, so 90 minutes for k = 0 and 990 for k = 10.
      row.trade.closed_ms = k % 4 == 3 ? std::nullopt : std::optional<std::int64_t>(plan_ms + (k + 1) * 5400000);
      row.plan_json = g.plan_json;
      row.events_json = g.events_json;
      testing::save(conn(), row);
    }
    // A result gives the long side's R and reason, then the short side's. The first pass let a
    // long go by that hit its targets and the third a short; the second has no plan time and no
    // such side.
    const struct {
      std::int64_t start;
      std::optional<std::int64_t> plan;
      std::string result;
    } passes[] = {
        {start_ms, start_ms + hour_ms, testing::pass_result(2, "all targets hit", -1, "stop loss")},
        {start_ms + 2 * hour_ms, std::nullopt, testing::pass_result(-1, "stop loss", 0.4, "expired")},
        {start_ms + 3 * hour_ms, start_ms + 4 * hour_ms, testing::pass_result(-1, "stop loss", 2, "all targets hit")},
    };
    for (const auto& p : passes) {
      // A fatal failure in SetUp makes gtest skip the test body, so no export is compared from a
      // half-filled database.
      ASSERT_TRUE(db::save_session(conn(), testing::pass_session(p.start, p.plan), p.result));
    }
  }

  static void expect_golden(const std::string& made, const std::string& name) {
    const auto expected = kestrune::testing::read_text(std::filesystem::path(KESTRUNE_TEST_DATA) / "bt" / name);
    if (made != expected) {
      const auto kept = std::filesystem::path(::testing::TempDir()) / name;
      // Binary mode keeps line ends as they are, so the kept file can be compared byte for byte.
      // The temporary stream closes at the end of this statement, before the failure names the
      // path.
      std::ofstream(kept, std::ios::binary) << made;
      ADD_FAILURE() << name << " differs; the text made is in " << kept.string();
    }
  }
};

TEST_F(ReviewGolden, MarkdownAndJsonMatchTheirFiles) {
  const auto rows = db::testing::answered(load_review_rows(conn()));
  ASSERT_EQ(rows.trades.size(), 12u);
  ASSERT_EQ(rows.passes.size(), 3u);
  // A fixed time instead of the clock, or the generated stamp would differ from the expected files
  // on each run.
  const std::int64_t generated_ms = start_ms + 100 * hour_ms;
  expect_golden(write_review_markdown(rows.trades, rows.passes, generated_ms), "review_golden.md");
  expect_golden(types::write_json(review_json(rows.trades, rows.passes, generated_ms)), "review_golden.json");
}

}  // namespace
}  // namespace kestrune::bt
