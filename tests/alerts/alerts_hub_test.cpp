// The alerts inside a running hub: live trades through the ingest, the periodic pass over the hub's flow and
// statistics, the alert task, the restore of alerted symbols and the alert commands.
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "aggregate/flow_state.hpp"
#include "alerts/alerts.hpp"
#include "commands/alert_commands.hpp"
#include "dispatch/arg_decode.hpp"
#include "hub/alert_loop.hpp"
#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"

namespace kestrune::alerts {
namespace {

using namespace std::chrono_literals;
using hub::testing::HubRig;
using types::VenueId;

// The params text must be a JSON object, as as_object() fails on other values. With the default
// cooldown of 0 an alert may fire again at once, so a missing second message has another cause
// than the cooldown.
AlertDef alert(std::string id, std::string kind, std::string_view params, std::int64_t cooldown_s = 0) {
  return AlertDef{.id = std::move(id), .symbol = "BTCUSDT", .kind = std::move(kind), .enabled = true,
                  .cooldown_s = cooldown_s, .params = boost::json::parse(params).as_object()};
}

// One alert of a periodic kind alone, and the messages its passes fire.
struct KindCase {
  // Also the id under which the alert is saved and removed.
  std::string_view name;
  std::string kind;
  std::string_view params;
  std::vector<std::string> want;
};

// Trades go in through the hub's ingest, a pass is run by hand with evaluate(), and messages are
// read back from the events the rig collected. Events appear only once the alert task has set the
// emitter, so a test that expects an exact list of messages calls await_emitter() first.
class AlertsHubTest : public ::testing::Test {
protected:
  AlertsHubTest() { start(); }

  // ASSERT_TRUE returns from its function, which a constructor does not allow, so it stands here.
  // A test calls this again after rig.stop() to restart the hub.
  void start() {
    rig.start();
    ASSERT_TRUE(rig.run(hub().add_symbol("BTCUSDT")));
  }
  hub::Hub& hub() { return rig.hub(); }
  Alerts& alerts() { return hub().alerts(); }
  std::expected<void, std::string> save(AlertDef def) {
    // Goes through the command, which also refuses a whale without a notional and adds the symbol
    // to the hub. The pointer to the alerts shares ownership with the hub's handle, so the hub
    // stays alive while the command runs.
    return rig.run(commands::alert_save(std::shared_ptr<Alerts>(rig.hub_handle(), &alerts()), rig.hub_handle(),
                                        std::move(def)));
  }

  // Live trades of BTCUSDT; each gets an id of its own.
  void trade(double px, double sz = 1, VenueId venue = VenueId::binance, bool spot = false, std::uint8_t side = 0,
             std::optional<std::int64_t> ts = std::nullopt, bool live = true) {
    // Without ts the trade happens at the rig's current time. Side 0 is a buy and 1 a sell, as the
    // whale messages and deltas below show.
    const types::Trade one = hub::testing::trade("BTCUSDT", ts.value_or(rig.now_ms()), ++next_id, px, sz, venue,
                                                  spot, side);
    hub().ingest_trades(std::span(&one, 1), live);
  }
  void evaluate() { alerts().evaluate(hub::HubAlertMarket(hub())); }
  std::vector<std::string> fired() {
    std::vector<std::string> messages;
    for (const auto& payload : rig.events().of("alert")) {
      messages.emplace_back(payload.at("msg").as_string());
    }
    return messages;
  }
  std::vector<std::string> fired_then_clear() {
    auto messages = fired();
    rig.events().clear();
    return messages;
  }
  // Saves, evaluates and removes one alert at a time over the trades already ingested, so the
  // cases see the same market but not each other. More than one pass shows whether a kind repeats
  // itself.
  void expect_firings(std::span<const KindCase> cases, int passes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      alerts().save(alert(std::string(c.name), c.kind, c.params));
      for (int pass = 0; pass < passes; ++pass) {
        evaluate();
      }
      EXPECT_EQ(fired_then_clear(), c.want);
      alerts().remove(std::string(c.name));
    }
  }
  // The alert task installs the emitter; without it firings are silent.
  void await_emitter() {
    // Fires a probe until its event arrives, which proves that the emitter is set. Firings are
    // logged even without an emitter, so a test that counts log entries cannot use this. The probe
    // and its events are removed at the end.
    alerts().save(alert("probe", "funding_above", "{}"));
    alerts().fire("probe", "probe");
    ASSERT_TRUE(rig.run_until([&] {
      if (!rig.events().of("alert").empty()) {
        return true;
      }
      alerts().save(alert("probe", "funding_above", "{}"));
      alerts().fire("probe", "probe");
      return false;
    }, 10s));
    alerts().remove("probe");
    rig.events().clear();
  }

  HubRig rig{hub::testing::silent_streams()};
  // Not reset by start(), so trades after a restart do not repeat earlier ids.
  std::int64_t next_id = 0;
};

TEST_F(AlertsHubTest, PriceAlertsFireOnACrossingSeenByOneSource) {
  await_emitter();
  struct Step {
    double px;
    VenueId venue = VenueId::binance;
    bool spot = false;
  };
  struct Case {
    std::string_view name;
    std::string kind;
    std::vector<Step> steps;
    std::vector<std::string> want;
  };
  // An upward crossing needs a previous price strictly below the target and a new one at or above
  // it: 99 then 100 fires, 100 then 101 does not. The previous price must not outlive its alert:
  // other_market leaves binance perp at 99, yet the 100 that opens from_the_target fires nothing.
  const Case cases[] = {
      {"above_reached", "price_above", {{99}, {100}}, {"BTCUSDT crossed above 100 (now 100)"}},
      {"below_reached", "price_below", {{101}, {100}}, {"BTCUSDT crossed below 100 (now 100)"}},
      // No previous price for Bybit: each source has its own.
      {"other_venue", "price_above", {{99}, {101, VenueId::bybit}}, {}},
      {"other_market", "price_above", {{99}, {101, VenueId::binance, true}}, {}},
      // A previous price at the target is not the other side.
      {"from_the_target", "price_above", {{100}, {101}}, {}},
      {"back_and_again", "price_above", {{99}, {100.5}, {99.5}, {100}},
       {"BTCUSDT crossed above 100 (now 100.5)", "BTCUSDT crossed above 100 (now 100)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts().save(alert(std::string(c.name), c.kind, R"({"price":100})"));
    for (const auto& step : c.steps) {
      trade(step.px, 1, step.venue, step.spot);
    }
    EXPECT_EQ(fired_then_clear(), c.want);
    alerts().remove(std::string(c.name));
  }
}

// The previous prices live in memory only.
TEST_F(AlertsHubTest, TheFirstTradeAfterARestartNeverFires) {
  alerts().save(alert("p", "price_above", R"({"price":"100"})"));
  trade(99);
  rig.stop();
  start();
  await_emitter();
  // Had the 99 from before the restart survived, 101 would be a crossing.
  trade(101);
  EXPECT_TRUE(fired().empty());
  trade(99);
  trade(100);
  EXPECT_EQ(fired(), std::vector<std::string>{"BTCUSDT crossed above 100 (now 100)"});
}

TEST_F(AlertsHubTest, WhalesOfLiveTradesOnly) {
  await_emitter();
  alerts().save(alert("w", "whale", R"({"notional":1000000})"));
  // 50000 * 20 is exactly the notional and fires; 50000 * 19.99 = 999500 does not. The last trade
  // is worth 2000000 but is not live.
  trade(50000, 20);
  trade(50000, 19.99);
  trade(2000, 600, VenueId::okx, /*spot=*/true, /*side=*/1);
  trade(50000, 40, VenueId::binance, false, 0, std::nullopt, /*live=*/false);
  EXPECT_EQ(fired(), (std::vector<std::string>{"BTCUSDT whale BUY $1000000 @ 50000 (binance:perp)",
                                               "BTCUSDT whale SELL $1200000 @ 2000 (okx:spot)"}));
}

TEST_F(AlertsHubTest, TheMinuteRingKeepsArrivalOrder) {
  const auto minute = aggregate::minute_floor(rig.now_ms()) - 10 * aggregate::minute_ms;
  trade(100, 1, VenueId::binance, false, 0, minute + 5);
  trade(101, 1, VenueId::bybit, false, 0, minute + 70000);
  trade(102, 1, VenueId::binance, false, 0, minute + 30000);  // late, of the first minute
  // The late trade is the newest entry, and the first entry of its minute still holds 100.
  EXPECT_EQ(alerts().price_change_window("BTCUSDT", 0), std::pair(100.0, 102.0));
  // Falls in the same minute as the newest entry, so only the last price moves, from 102 to 103,
  // and the window still starts at 100.
  trade(103, 1, VenueId::binance, false, 0, minute + 40000);
  EXPECT_EQ(alerts().price_change_window("BTCUSDT", 0), std::pair(100.0, 103.0));
  EXPECT_FALSE(alerts().price_change_window("ETHUSDT", 0));
}

TEST_F(AlertsHubTest, PctChangeNeedsHalfItsWindowCovered) {
  await_emitter();
  alerts().save(alert("m", "pct_change", R"({"window_min":60,"pct":5,"dir":"up"})"));
  // Half of 60 minutes is 30, so trades up to minute 29 fall short although the price rose by 10
  // %. The clock is already 40 minutes past the first trade by then: the cover is measured to the
  // newest trade, not to now.
  const auto first = aggregate::minute_floor(rig.now_ms()) - 40 * aggregate::minute_ms;
  trade(100, 1, VenueId::binance, false, 0, first);
  trade(110, 1, VenueId::binance, false, 0, first + 29 * aggregate::minute_ms);
  evaluate();
  EXPECT_TRUE(fired().empty());
  trade(110, 1, VenueId::binance, false, 0, first + 30 * aggregate::minute_ms);
  evaluate();
  EXPECT_EQ(fired(), std::vector<std::string>{"BTCUSDT moved +10.00% in 60m (100 → 110)"});
}

TEST_F(AlertsHubTest, WindowAndSessionDelta) {
  await_emitter();
  trade(100, 3);
  trade(100, 1, VenueId::bybit, false, /*side=*/1);
  // Over both venues 300 bought less 100 sold is 200. The bound itself counts, as 200 fires and
  // 201 does not, and without a dir the alert looks for values above it.
  const KindCase cases[] = {
      {"window_at", "delta_window", R"({"window_min":5,"value":200})", {"BTCUSDT delta over 5m = $200"}},
      {"window_short", "delta_window", R"({"window_min":5,"value":201})", {}},
      {"window_below", "delta_window", R"({"window_min":0.5,"value":250,"dir":"below"})",
       {"BTCUSDT delta over 0.5m = $200"}},
      {"session", "cvd_session", R"({"value":"150"})", {"BTCUSDT session CVD = $200"}},
      {"session_below", "cvd_session", R"({"value":150,"dir":"below"})", {}},
  };
  // One pass only: with no cooldown, a standing condition such as the session CVD fires again on a
  // later pass.
  expect_firings(cases, /*passes=*/1);
}

// Tick 0.5: price 100 is row 200.
TEST_F(AlertsHubTest, BarAlertsFireOncePerBar) {
  await_emitter();
  trade(100, 1, VenueId::binance, false, /*side=*/1);
  trade(100.5, 3);
  // Row 200 has 1 sold and row 201 has 3 bought. The delta is 2 * 100.5 = 201, and the buys stand
  // 3 to 1 against the sells one row below. A min_vol of 4 is more than the 3 bought.
  const KindCase cases[] = {
      // delta 2 base at the top row's price 100.5.
      {"delta", "bar_delta", R"({"tf_min":5,"value":201,"dir":"up"})", {"BTCUSDT 5m bar delta $201"}},
      {"delta_down", "bar_delta", R"({"tf_min":5,"value":1,"dir":"down"})", {}},
      {"delta_half_minute", "bar_delta", R"({"tf_min":0.5,"value":1})", {"BTCUSDT 0.5m bar delta $201"}},
      {"delta_weekly", "bar_delta", R"({"tf_min":10080})", {"BTCUSDT 10080m bar delta $201"}},
      {"imbalance_buy", "imbalance", R"({"tf_min":1,"ratio":2})", {"BTCUSDT buy imbalance 3.0:1 (3.00 vs 1.00) in 1m bar"}},
      {"imbalance_min_vol", "imbalance", R"({"tf_min":1,"ratio":2,"min_vol":4})", {}},
  };
  // Two passes give one message: the bar holds back the second firing, as the cooldown is 0.
  expect_firings(cases, /*passes=*/2);
}

TEST_F(AlertsHubTest, FundingWeightedByOpenInterest) {
  await_emitter();
  hub().note_funding("BTCUSDT", VenueId::binance, types::FundingPoint{.rate = 0.0001, .interval_h = 8});
  hub().note_funding("BTCUSDT", VenueId::bybit, types::FundingPoint{.rate = 0.0002, .interval_h = 4});
  hub().note_oi("BTCUSDT", VenueId::binance, types::OiPoint{.usd = 3000000});
  // Bybit has no open interest and so no weight, which leaves 0.01 percent per 8 hours. The bound
  // is in percent too, so above 0.0099 fires and below does not. A missing rate counts as 0 and
  // fires; ETHUSDT has no funding to compare. The two messages thus come from the alerts above and
  // none.
  alerts().save(alert("above", "funding_above", R"({"rate":0.0099})"));
  alerts().save(alert("below", "funding_below", R"({"rate":0.0099})"));
  alerts().save(alert("none", "funding_above", "{}"));
  auto other = alert("other", "funding_above", "{}");
  other.symbol = "ETHUSDT";
  alerts().save(other);
  evaluate();
  EXPECT_EQ(fired(), (std::vector<std::string>{"BTCUSDT OI-weighted funding 0.0100%/8h",
                                               "BTCUSDT OI-weighted funding 0.0100%/8h"}));
}

// Open interest from the store: binance's point at the window's start against its latest; okx has no point
// near the start and is left out.
TEST_F(AlertsHubTest, OpenInterestSpikeFromTheStoredPoints) {
  await_emitter();
  const auto t0 = rig.now_ms() - 15 * aggregate::minute_ms;
  auto point = [](std::int64_t ts, VenueId venue, double usd) {
    return types::OiPoint{.ts = ts, .exchange = venue, .symbol = "BTCUSDT", .usd = usd, .base = usd / 50000};
  };
  // Binance starts at 100 M, 30 s before the window, and ends at 110 M, which is +10 %. The first
  // okx point lies 700 s after the start, beyond the ten minutes allowed, so its 90 M is missing
  // from the reported sum as well.
  const types::OiPoint points[] = {point(t0 - 30000, VenueId::binance, 100e6), point(t0 + 300000, VenueId::binance, 105e6),
                                   point(t0 + 840000, VenueId::binance, 110e6), point(t0 + 700000, VenueId::okx, 50e6),
                                   point(t0 + 800000, VenueId::okx, 90e6)};
  hub().store()->save_oi_batch(points);
  const KindCase cases[] = {
      {"up", "oi_spike", R"({"window_min":15,"pct":5,"dir":"up"})", {"BTCUSDT OI +10.00% in 15m ($110M)"}},
      {"down", "oi_spike", R"({"window_min":15,"pct":5,"dir":"down"})", {}},
      {"too_small", "oi_spike", R"({"window_min":15,"pct":10.5})", {}},
      // A window starting where no venue has a point within ten minutes has no start value.
      {"no_start", "oi_spike", R"({"window_min":60,"pct":0})", {}},
  };
  expect_firings(cases, /*passes=*/1);
}

// Nothing drives the pass but the hub's own task, every 2 s.
TEST_F(AlertsHubTest, TheAlertTaskEvaluatesEveryTwoSeconds) {
  // No wait for the emitter is needed: firings before it are silent, and with a cooldown of 0
  // later passes fire again.
  alerts().save(alert("s", "cvd_session", R"({"value":1})", /*cooldown_s=*/0));
  trade(100, 1);
  ASSERT_TRUE(rig.run_until([&] { return fired().size() >= 2; }, 10s));
  const auto fired_at = [&](std::size_t index) { return rig.events().of("alert")[index].at("ts").as_int64(); };
  EXPECT_GE(fired_at(1) - fired_at(0), 2000);
}

TEST_F(AlertsHubTest, SaveWatchesTheSymbolAndKeepsTheAlertWhenItCannotBeAdded) {
  auto unlisted = alert("u", "price_above", R"({"price":1})");
  unlisted.symbol = "NOT A SYMBOL";
  const auto saved = save(unlisted);
  // The error tells only that the symbol was not added. The alert is stored all the same, unlike a
  // refused whale, which leaves nothing behind.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "invalid symbol");
  EXPECT_EQ(commands::alerts_list(alerts()), std::vector<AlertDef>{unlisted});

  auto eth = alert("e", "price_above", R"({"price":1})");
  eth.symbol = "ETHUSDT";
  ASSERT_TRUE(save(eth));
  EXPECT_NE(hub().symbols().symbol("ETHUSDT"), nullptr);

  commands::alert_delete(alerts(), "u");
  EXPECT_EQ(commands::alerts_list(alerts()), std::vector<AlertDef>{eth});
}

TEST_F(AlertsHubTest, AWhaleWithoutANotionalIsRefusedAndNothingStored) {
  for (const auto* params : {R"({"notional":0})", R"({"notional":"abc"})", "{}"}) {
    SCOPED_TRACE(params);
    const auto saved = save(alert("w", "whale", params));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "a whale alert needs a notional above 0");
  }
  EXPECT_TRUE(commands::alerts_list(alerts()).empty());
  // The key is still absent, so the refusal comes before any write of the list.
  EXPECT_FALSE(hub().store()->kv_get("alerts"));
}

// A bad record is the decoder's invalid-arguments error, with the record's own reason.
TEST_F(AlertsHubTest, TheAlertArgumentIsReadByItsRecordReader) {
  const dispatch::Payload good = boost::json::parse(R"({"alert":["a","BTCUSDT","whale",true,false,0]})");
  EXPECT_TRUE(dispatch::decode_arg<AlertDef>(good, "alert_save", "alert"));
  const dispatch::Payload bad = boost::json::parse(R"({"alert":["a","BTCUSDT","whale",true,false]})");
  EXPECT_EQ(dispatch::decode_arg<AlertDef>(bad, "alert_save", "alert").error(),
            dispatch::invalid_args_text("alert", "alert_save",
                                        "invalid length 5, expected struct AlertDef with 10 elements"));
}

TEST_F(AlertsHubTest, LogCommandsAnswerNewestFirst) {
  alerts().save(alert("a", "funding_above", "{}"));
  // The log fills without an emitter, so there is no wait here, and no probe entry to disturb the
  // count.
  alerts().fire("a", "one");
  rig.advance(5ms);
  alerts().fire("a", "two");
  const auto log = commands::alert_log(alerts());
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0].at("msg"), "two");
  commands::alert_clear_log(alerts());
  EXPECT_TRUE(commands::alert_log(alerts()).empty());
}

TEST(AlertsRestore, AlertedSymbolsFollowTheStoredWatchlist) {
  // Does without the fixture, whose constructor starts the hub, because the store must be filled
  // first. The inner block lets go of the store before the hub opens the same file.
  HubRig rig{hub::testing::silent_streams()};
  {
    auto store = store::open_store(rig.dir() / hub::market_store_file).value();
    store->kv_set("watchlist", R"(["XRPUSDT"])");
    std::string defs;
    auto on = [](std::string id, std::string symbol, bool enabled) {
      return AlertDef{.id = std::move(id), .symbol = std::move(symbol), .kind = "whale", .enabled = enabled};
    };
    // ETHUSDT is the one symbol that is enabled and not yet watched, so it alone is appended. The
    // disabled SOLUSDT is left out, and XRPUSDT must not appear twice.
    write_alert_defs_json(std::vector<AlertDef>{on("1", "SOLUSDT", false), on("2", "ETHUSDT", true),
                                                on("3", "XRPUSDT", true)},
                          defs);
    store->kv_set("alerts", defs);
  }
  rig.start();
  ASSERT_TRUE(rig.run_until([&] { return rig.hub().watched().size() == 2; }, 10s));
  EXPECT_EQ(rig.hub().store()->kv_get("watchlist"), R"(["XRPUSDT","ETHUSDT"])");
  EXPECT_EQ(rig.hub().symbols().symbol("SOLUSDT"), nullptr);
}

}  // namespace
}  // namespace kestrune::alerts
