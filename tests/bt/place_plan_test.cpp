/*
 * Drives bt_place_plan and bt_trade_order against a rig's trainer state, checking both the view
 * they return and what the session then holds. A test makes a session at a cursor time, hands in a
 * plan and reads the session back. Blind sessions carry a price scale: prices go in as shown, are
 * stored divided by it, and come back multiplied. Order matters, as an order needs a placed plan
 * and a session accepts one plan.
 */
#include "bt/commands/trade_commands.hpp"

#include <gtest/gtest.h>

#include "bt/commands/finish_trade.hpp"
#include "bt/decisions_rig.hpp"
#include "bt/offline_scope.hpp"

namespace kestrune::bt::place_plan_test {

using testing::on_day;

class PlacePlan : public ::testing::Test {
protected:
  std::expected<sim::TradeView, std::string> place(std::uint64_t id, sim::Plan plan = testing::scripted_plan()) {
    return rig.run(bt_place_plan(rig.state, {.session_id = id, .plan = std::move(plan), .tf = sim::Tf::h1}));
  }
  testing::DecisionsRig rig;
};

TEST_F(PlacePlan, ABlindPlanIsSimulatedInRealPricesAndShownInItsOwn) {
  rig.store_day();
  // With scale 2 the shown 200, 180 and 260 must be stored as 100, 90 and 130.
  const auto id = rig.session_at(on_day(7), {.blind = true, .price_scale = 2});
  auto shown = testing::scripted_plan();
  shown.entry1.price = 200;
  shown.sl = 180;
  shown.tps = {{.price = 260, .pct = 100}};
  const auto view = place(id, shown);
  ASSERT_TRUE(view) << view.error();
  const auto session = *rig.state->session(id);
  const auto& real = session.trade->plan;
  EXPECT_EQ(real.entry1.price, 100);
  EXPECT_EQ(real.sl, 90);
  EXPECT_EQ(real.tps.at(0).price, 130);
  EXPECT_EQ(view->entry1, 200);
  EXPECT_EQ(view->sl, 180);
  EXPECT_EQ(view->tps.at(0).price, 260);
  EXPECT_EQ(session.plan_cursor_ms, on_day(7));
  EXPECT_EQ(session.decision_tf, sim::Tf::h1);

  // An absent entry price must stay absent, as there is nothing to divide by the scale. This needs
  // a second session because the first already has its trade.
  auto market = shown;
  market.entry1.price = std::nullopt;
  const auto other = rig.session_at(on_day(7), {.blind = true, .price_scale = 2});
  const auto market_view = place(other, market);
  ASSERT_TRUE(market_view) << market_view.error();
  EXPECT_EQ(rig.state->session(other)->trade->plan.entry1.price, std::nullopt);
}

TEST_F(PlacePlan, FundingIsDownloadedForBinanceOnlyAndOfflineSkipped) {
  struct Case {
    std::string_view name;
    std::string_view source;
    bool offline;
    bool asks_funding;
  };
  const Case cases[] = {
      {"binance", "binance", false, true},
      {"bitunix", "bitunix", false, false},
      {"binance_offline", "binance", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case keeps the request counts apart; with a shared one, the first case's
    // funding request would still count in the later two.
    testing::DecisionsRig fresh;
    fresh.state->db->step([&](db::Connection& conn) {
      // The bar one minute before the cursor is price data enough, but it must be stored under the
      // source the session is switched to below.
      ASSERT_TRUE(db::store_1m_candles(conn, "BTCUSDT", c.source,
                                       std::vector{testing::scripted_bar(on_day(6, 59), 101, 101, 101, 101)}));
    });
    const auto id = fresh.session_at(on_day(7));
    {
      const std::lock_guard lock(fresh.state->sessions_mutex);
      fresh.state->sessions.at(id).source = std::string(c.source);
    }
    // The optional lets the scope start on a condition and still last over the call; declared
    // inside the if, it would end too early.
    std::optional<OfflineScope> offline;
    if (c.offline) {
      offline.emplace();
    }
    const auto view = fresh.run(bt_place_plan(fresh.state, {.session_id = id, .plan = testing::scripted_plan()}));
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(fresh.binance.count("/fapi/v1/fundingRate") > 0, c.asks_funding);
  }
}

TEST_F(PlacePlan, Refusals) {
  rig.store_day();
  const auto no_price = rig.session_at(on_day(4));
  EXPECT_EQ(place(no_price).error(), "No price data at the cursor");
  EXPECT_EQ(place(999).error(), "unknown session");
  const auto id = rig.session_at(on_day(7));
  const auto none = bt_get_trade(*rig.state, id);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(bt_trade_order(*rig.state, id, {.kind = sim::Order::Kind::cancel_pending}).error(), "No active trade");
  ASSERT_TRUE(place(id));
  EXPECT_EQ(place(id).error(), "This session already has a trade");
  {
    // A closed trade still blocks a new plan. The status is set by hand, under the mutex that
    // guards the session map.
    const std::lock_guard lock(rig.state->sessions_mutex);
    rig.state->sessions.at(id).trade->status = sim::TradeStatus::closed;
  }
  EXPECT_EQ(place(id).error(), "This session already has a trade");

  rig.store("sim_cfg", R"({"account":0})");
  EXPECT_EQ(place(rig.session_at(on_day(7))).error(), "Account size and risk per trade must be positive");
}

TEST_F(PlacePlan, OrdersQueueInRealPrices) {
  rig.store_day();
  // Scale 1.5 turns the shown 150, 142.5 and 165 into 100, 95 and 110, and the move_sl value 150
  // into 100.
  const auto id = rig.session_at(on_day(7), {.blind = true, .price_scale = 1.5});
  auto shown = testing::scripted_plan();
  shown.entry1.price = 150;
  shown.sl = 142.5;
  shown.tps = {{.price = 165, .pct = 100}};
  ASSERT_TRUE(place(id, shown));
  struct Case {
    std::string_view name;
    sim::Order order;
    std::string_view error;  // empty: queued
  };
  const Case cases[] = {
      {"move_sl", {.kind = sim::Order::Kind::move_sl, .value = 150}, ""},
      {"close_zero", {.kind = sim::Order::Kind::close, .value = 0}, "Close fraction must be in (0, 1]"},
      {"close_past_one", {.kind = sim::Order::Kind::close, .value = 1.2}, "Close fraction must be in (0, 1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, since the order accepted first stays queued; a refused order must
    // leave the size as it was.
    const auto queued_before = rig.state->session(id)->trade->queued.size();
    const auto view = bt_trade_order(*rig.state, id, c.order);
    const auto trade = *rig.state->session(id)->trade;
    if (c.error.empty()) {
      ASSERT_TRUE(view) << view.error();
      ASSERT_EQ(trade.queued.size(), queued_before + 1);
      EXPECT_DOUBLE_EQ(trade.queued.back().order.value, 100);
      EXPECT_EQ(view->queued_orders, trade.queued.size());
    } else {
      EXPECT_EQ(view.error(), c.error);
      EXPECT_EQ(trade.queued.size(), queued_before);
    }
  }
}

}  // namespace kestrune::bt::place_plan_test
