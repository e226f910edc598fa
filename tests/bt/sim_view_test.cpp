// The trade as the page sees it, the stored forms of its log and result, and the settings as stored.
#include "bt/sim/view.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "bt/db/settings.hpp"
#include "bt/sim/price_token.hpp"
#include "bt/sim/result.hpp"
#include "db_fixture.hpp"
#include "sim_minutes.hpp"

namespace kestrune::bt::sim {
namespace {

using ::testing::HasSubstr;
using testing::at;

// Only numbers inside a token are scaled, so the amount of 0.25 USDT stays as it is. Results from
// 1 up show four decimals and those below 1 five: 0.5 * 2 gives 1.0000, 0.5 * 0.2 gives 0.10000. A
// closed token without a readable number becomes zero, and one without its closing brace is left
// as text.
TEST(PriceTokens, RewrittenAtTheScale) {
  struct Case {
    const char* text;
    double scale;
    const char* shown;
  };
  const Case cases[] = {
      {"Tp1 closed 0.25 USDT @ {p:0.5}", 2, "Tp1 closed 0.25 USDT @ 1.0000"},
      {"Tp1 closed 0.25 USDT @ {p:0.5}", 0.2, "Tp1 closed 0.25 USDT @ 0.10000"},
      {"SL move to {p:96.5} requested, then {p:100}", 1, "SL move to 96.5000 requested, then 100.0000"},
      {"{p:abc} and {p:}", 1, "0.00000 and 0.00000"},
      {"an unclosed {p:100", 2, "an unclosed {p:100"},
      {"{p:1}{p:2", 1, "1.0000{p:2"},
      {"Plan placed", 3, "Plan placed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rewrite_price_tokens(c.text, c.scale), c.shown);
  }
  // The stored token keeps the price's own digits, with no padding and no exponent; rounding is
  // left to the moment of display.
  EXPECT_EQ(price_token(0.0001234), "{p:0.0001234}");
  EXPECT_EQ(price_token(65000), "{p:65000}");
}

// The reference of 100 sizes the position at 20 units, since the stop is 5 away. The market fill
// then slips 0.02% to 100.02. The plan is valid under the default settings, so the result is
// dereferenced unchecked.
TradeState market_long() {
  return *place_plan({.side = Side::long_side, .entry1 = {.pct = 100}, .sl = 95, .tps = {{110, 100}}}, SimConfig{},
                     at(7, 0), 100);
}

TEST(TradeView, ScaledPricesAndDisplayedTimes) {
  auto trade = market_long();
  // Doubles every displayed price and moves displayed times 1000 seconds ahead.
  const Display blind{.price_scale = 2, .time_offset_s = 1000};
  auto view = trade_view(trade, std::nullopt, blind);
  // A market entry has no price of its own to show, and before the first simulated minute there is
  // no average either.
  EXPECT_EQ(view.entry1, std::nullopt);
  EXPECT_EQ(view.entry2, std::nullopt);
  EXPECT_EQ(view.entry2_pct, 0);
  EXPECT_EQ(view.avg_entry, std::nullopt);
  EXPECT_EQ(view.pos_notional, 0);
  EXPECT_EQ(view.sl, 190);
  EXPECT_EQ(view.tps.at(0).price, 220);

  // Half a second past the minute, so the time in the log has milliseconds to lose.
  const std::vector<Settlement> half_past{{at(7, 1) + 500, 0.0001}};
  sim_step(trade, testing::minutes(at(7, 0), at(7, 3), 100), half_past, false);
  view = trade_view(trade, 101.0, blind);
  EXPECT_EQ(view.avg_entry, 200.04);
  // The current price is passed in unscaled. The gain is 0.98 * 20 = 19.6 USD, or 0.196 of the 100
  // USD at risk; the display scale must not leak into R.
  EXPECT_NEAR(view.unrealized_r, (101 - 100.02) * 20 / 100, 1e-9);
  // Nothing has been closed yet, but the entry fee and the funding payment already count as
  // realized.
  EXPECT_NEAR(view.realized_r, (-trade.fees + trade.funding) / 100, 1e-12);
  // Without a current price the open position counts as zero instead of failing.
  EXPECT_EQ(trade_view(trade, std::nullopt, blind).unrealized_r, 0);
  ASSERT_EQ(view.log.size(), 3U);
  // The amount is 20 * 100.02 in real money, while the price beside it is doubled.
  EXPECT_EQ(view.log[1].text, "Entry1 filled 2000.40 USDT @ 200.0400");
  EXPECT_EQ(view.log[2].time, (at(7, 1) + 500) / 1000 + 1000);  // the milliseconds dropped
  EXPECT_NEAR(view.fills.at(0).notional, 2000.4, 1e-9);  // real, unscaled
  EXPECT_EQ(view.fills.at(0).price, 200.04);

  // Queuing only records the order; the close happens when the next minute is stepped. An empty
  // answer means that it was accepted.
  ASSERT_EQ(queue_order(trade, {.kind = Order::Kind::close, .value = 1}, at(7, 3)), std::nullopt);
  sim_step(trade, testing::minutes(at(7, 3), at(7, 4), 100), {}, false);
  view = trade_view(trade, 101.0, {});
  EXPECT_EQ(view.avg_entry, 100.02);  // the last average stays after the close
  EXPECT_EQ(view.pos_notional, 0);
  EXPECT_EQ(view.close_reason, "manual close");
}

// A parsed Boost.JSON object keeps its members in the order of the text, so walking it checks the
// order in which the keys were written.
TEST(TradeView, KeysInOrder) {
  const auto json = boost::json::parse(trade_view(market_long(), std::nullopt, {}).to_json()).as_object();
  std::vector<std::string> keys;
  for (const auto& member : json) {
    keys.emplace_back(member.key());
  }
  const std::vector<std::string> expected{
      "status", "side",         "entry1",     "entry2",       "entry1_pct", "entry2_pct", "sl",    "initial_sl",
      "tps",    "be_after_tp1", "pos_notional", "avg_entry",  "r_usd",      "realized_r", "unrealized_r",
      "fees",   "funding",      "fills",      "log",          "tag",        "note",       "close_reason",
      "queued_orders", "pending_entries"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json.at("entry1"), nullptr);
  EXPECT_EQ(json.at("avg_entry"), nullptr);
  EXPECT_EQ(json.at("status"), "pending");
  // The market entry still counts as pending, because no minute has been simulated since the plan
  // was placed.
  EXPECT_EQ(json.at("pending_entries"), 1);
}

// Stored times stay in milliseconds, unlike the seconds of the view. The strings are compared byte
// for byte, so key order, explicit nulls and the decimal on whole doubles (0.0, 110.0) are part of
// the format.
TEST(TradeRecords, StoredLogAndResult) {
  EXPECT_EQ(log_to_json(std::vector<LogLine>{{at(7, 0), "Plan placed"}}),
            R"([{"time_ms":1704092400000,"text":"Plan placed"}])");
  const SimResult result{.net_pnl = 98.5, .net_r = 0.985, .pct_account = 0.985, .gross_pnl = 99.8, .fees = 1.3,
                         .funding = 0, .entry1_filled = true, .mfe_r = 2.1, .mae_r = 0.1,
                         .tp_reach = {{1, 110, true, std::nullopt}, {2, 120, false, at(9, 0)}},
                         .sl_reached_after_ms = std::nullopt};
  EXPECT_EQ(result.to_json(),
            R"({"net_pnl":98.5,"net_r":0.985,"pct_account":0.985,"gross_pnl":99.8,"fees":1.3,"funding":0.0,)"
            R"("entry1_filled":true,"entry2_filled":false,"mfe_r":2.1,"mae_r":0.1,"tp_reach":[)"
            R"({"index":1,"price":110.0,"hit_in_trade":true,"reached_after_ms":null},)"
            R"({"index":2,"price":120.0,"hit_in_trade":false,"reached_after_ms":1704099600000}],)"
            R"("sl_reached_after_ms":null})");
}

class StoredSimConfig : public db::testing::ReplayDb {};

// No row, a partial object and a value that isn't an object all load, with defaults for whatever
// is absent. Text that doesn't parse is an error instead, so damage isn't mistaken for an unset
// configuration.
TEST_F(StoredSimConfig, DefaultsFillWhatIsMissing) {
  EXPECT_EQ(db::testing::answered(load_sim_config(conn())), SimConfig{});
  ASSERT_TRUE(db::set_setting(conn(), "sim_cfg", boost::json::parse(R"({"risk_pct":2})")));
  EXPECT_EQ(db::testing::answered(load_sim_config(conn())), (SimConfig{.risk_pct = 2}));
  ASSERT_TRUE(db::set_setting(conn(), "sim_cfg", boost::json::parse("3")));
  EXPECT_EQ(db::testing::answered(load_sim_config(conn())), SimConfig{});
  // Written with plain SQL because set_setting takes parsed JSON and so can't be handed broken
  // text. The UPDATE relies on the row left by the calls above.
  db().exec("UPDATE settings SET value='{\"risk_pct\":' WHERE key='sim_cfg'");
  const auto broken = load_sim_config(conn());
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().empty());
}

}  // namespace
}  // namespace kestrune::bt::sim
