/*
 * Tests the alert state on its own, without a hub, over a store in a temporary directory and a
 * clock set by hand. Saving, removing and firing change the list in memory and write it to the
 * store; a firing that is let through also goes to the log and, once one is set, to the emitter.
 * The tests therefore compare memory with the stored texts, and call load() again to see what a
 * restart would find.
 */
#include "alerts/alerts.hpp"

#include <limits>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "types/json_write.hpp"

namespace kestrune::alerts {
namespace {

constexpr std::int64_t t0 = 1'700'000'000'000;

AlertDef def_of(std::string id, std::string symbol, std::int64_t cooldown_s = 0, bool enabled = true,
                bool once = false) {
  return AlertDef{.id = std::move(id), .symbol = std::move(symbol), .kind = "delta_window", .enabled = enabled,
                  .once = once, .cooldown_s = cooldown_s};
}

std::string list_text(const std::vector<AlertDef>& defs) {
  std::string text;
  write_alert_defs_json(defs, text);
  return text;
}

class AlertsTest : public ::testing::Test {
protected:
  // Members are destroyed in reverse order, so the fixture lets go of the store before the
  // directory that holds its file.
  kestrune::testing::TempDir dir;
  std::shared_ptr<store::Store> store = store::open_store(dir / "market.db").value();
  types::ManualClock clock{t0};

  // A fresh state over the store as it stands, as after a restart.
  std::unique_ptr<Alerts> load() { return std::make_unique<Alerts>(store, clock); }
  std::vector<AlertDef> stored_defs() { return read_alert_defs_json(store->kv_get("alerts").value_or("")).value(); }
  boost::json::array stored_log() { return boost::json::parse(store->kv_get("alertlog").value()).as_array(); }
};

TEST_F(AlertsTest, CooldownHoldsUntilItsLastMillisecond) {
  struct Case {
    std::string_view name;
    std::int64_t cooldown_s;
    std::int64_t second_after_ms;
    bool fires_again;
  };
  const Case cases[] = {
      {"no_cooldown_same_ms", 0, 0, true},
      {"one_ms_short", 60, 59999, false},
      {"at_the_cooldown", 60, 60000, true},
      {"negative_cooldown", -5, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case inherits the store of the one before, so the clock is set back and the save must
    // replace alert a with a fresh one. A last_fired kept from the previous case would make the
    // first firing fail under the 60 s cooldown.
    clock.set(t0);
    auto alerts = load();
    alerts->save(def_of("a", "BTCUSDT", c.cooldown_s));
    EXPECT_TRUE(alerts->fire("a", "first"));
    clock.advance(c.second_after_ms);
    EXPECT_EQ(alerts->fire("a", "second"), c.fires_again);
    EXPECT_EQ(alerts->list().front().fired_count, c.fires_again ? 2 : 1);
    // A refused firing leaves the count and the time as they were, so repeated attempts do not
    // prolong the cooldown.
    EXPECT_EQ(alerts->list().front().last_fired, c.fires_again ? clock.now_ms() : t0);
    EXPECT_EQ(stored_defs(), alerts->list());
  }
}

// A cooldown or an age beyond 64 bits of milliseconds keeps the alert quiet instead of wrapping round.
TEST_F(AlertsTest, CooldownOverflowCountsAsCoolingDown) {
  auto alerts = load();
  // One second more than fits into 64 bits once multiplied by 1000. For ancient it is the age that
  // overflows, t0 minus the lowest value, although its cooldown is only 1 s.
  auto huge = def_of("huge", "BTCUSDT", std::numeric_limits<std::int64_t>::max() / 1000 + 1);
  auto ancient = def_of("ancient", "BTCUSDT", 1);
  ancient.last_fired = std::numeric_limits<std::int64_t>::min();
  alerts->save(huge);
  alerts->save(ancient);
  EXPECT_FALSE(alerts->fire("huge", "m"));
  EXPECT_FALSE(alerts->fire("ancient", "m"));
  EXPECT_TRUE(alerts->log().empty());
}

TEST_F(AlertsTest, OnceFiresOneTimeAndIsStoredDisabled) {
  auto alerts = load();
  alerts->save(def_of("a", "BTCUSDT", 0, true, /*once=*/true));
  EXPECT_TRUE(alerts->fire("a", "m"));
  EXPECT_FALSE(alerts->fire("a", "m"));
  EXPECT_FALSE(stored_defs().front().enabled);
  // A fresh state refuses too, so the disabling survives a restart.
  EXPECT_FALSE(load()->fire("a", "m"));
  EXPECT_FALSE(alerts->fire("unknown", "m"));
  EXPECT_EQ(alerts->log().size(), 1U);
}

// Two stored definitions of one id: fire and save touch only the first, delete removes both.
TEST_F(AlertsTest, RepeatedIdsTouchTheFirstAndDeleteAll) {
  store->kv_set("alerts", list_text({def_of("x", "BTCUSDT"), def_of("y", "ETHUSDT"), def_of("x", "SOLUSDT")}));
  auto alerts = load();
  EXPECT_TRUE(alerts->fire("x", "m"));
  EXPECT_EQ(alerts->list()[0].fired_count, 1);
  EXPECT_EQ(alerts->list()[2].fired_count, 0);
  // The first x is replaced in its place, so the order of the list stays.
  alerts->save(def_of("x", "XRPUSDT"));
  EXPECT_EQ(alerts->list()[0].symbol, "XRPUSDT");
  EXPECT_EQ(alerts->list()[2].symbol, "SOLUSDT");
  alerts->remove("x");
  EXPECT_EQ(alerts->list(), std::vector<AlertDef>{def_of("y", "ETHUSDT")});
  EXPECT_EQ(stored_defs(), alerts->list());
}

// The stored text is rewritten from memory even when nothing was removed.
TEST_F(AlertsTest, DeletingAnUnknownIdStoresTheListUnchanged) {
  // The extra spaces make the write visible: only a rewritten text equals the compact form.
  store->kv_set("alerts", " [ " + def_of("a", "BTCUSDT").to_json() + " ] ");
  auto alerts = load();
  alerts->remove("nope");
  EXPECT_EQ(store->kv_get("alerts"), list_text({def_of("a", "BTCUSDT")}));
}

TEST_F(AlertsTest, LogKeepsTheNewest300) {
  auto alerts = load();
  alerts->save(def_of("a", "BTCUSDT"));
  // One firing over the limit: m1 drops out, and the log runs from m301 down to m2.
  for (int firing = 1; firing <= 301; ++firing) {
    clock.advance(1);
    ASSERT_TRUE(alerts->fire("a", fmt::format("m{}", firing)));
  }
  const auto log = alerts->log();
  ASSERT_EQ(log.size(), 300U);
  EXPECT_EQ(log.front().at("msg"), "m301");
  EXPECT_EQ(log.back().at("msg"), "m2");
  EXPECT_EQ(stored_log(), boost::json::array(log.begin(), log.end()));
}

TEST_F(AlertsTest, AStoredLogOfAnyLengthLoadsWholeAndIsCutAtTheNextFiring) {
  // The newest entry comes first, so old0 is the youngest. Loading keeps all 350; the firing then
  // puts its entry in front and keeps 299 old ones, old0 to old298.
  boost::json::array stored;
  for (int entry = 0; entry < 350; ++entry) {
    stored.push_back(boost::json::object{{"msg", fmt::format("old{}", entry)}});
  }
  store->kv_set("alertlog", types::write_json(stored));
  store->kv_set("alerts", list_text({def_of("a", "BTCUSDT")}));
  auto alerts = load();
  EXPECT_EQ(alerts->log().size(), 350U);
  ASSERT_TRUE(alerts->fire("a", "new"));
  const auto log = alerts->log();
  ASSERT_EQ(log.size(), 300U);
  EXPECT_EQ(log.front().at("msg"), "new");
  EXPECT_EQ(log.back().at("msg"), "old298");
  EXPECT_EQ(stored_log().size(), 300U);

  alerts->clear_log();
  EXPECT_TRUE(alerts->log().empty());
  EXPECT_EQ(store->kv_get("alertlog"), "[]");
}

TEST_F(AlertsTest, UnreadableStoredTextsLoadAsEmpty) {
  for (const auto* text : {"{not json", R"({"id":"a"})", "[1]", ""}) {
    SCOPED_TRACE(text);
    store->kv_set("alerts", text);
    store->kv_set("alertlog", text);
    auto alerts = load();
    EXPECT_TRUE(alerts->list().empty());
    // The text [1] is an array, which is enough for the log, but as a list of alerts it fails
    // because 1 is no record.
    EXPECT_EQ(alerts->log().size(), std::string_view(text) == "[1]" ? 1U : 0U);
    EXPECT_TRUE(alerted_symbols(*store).empty());
    // Loading does not write, so a text that could not be read is still in the store afterwards.
    EXPECT_EQ(store->kv_get("alerts"), text);
  }
}

TEST_F(AlertsTest, FiringBeforeTheEmitterIsOnlyLoggedAndStored) {
  auto alerts = load();
  auto def = def_of("a", "BTCUSDT");
  def.kind = "pct_change";
  alerts->save(def);
  std::vector<std::pair<std::string, boost::json::value>> events;
  ASSERT_TRUE(alerts->fire("a", "quiet"));
  EXPECT_EQ(stored_log().size(), 1U);
  alerts->set_emitter([&](std::string event, boost::json::value payload) {
    events.emplace_back(std::move(event), std::move(payload));
  });
  clock.advance(5);
  ASSERT_TRUE(alerts->fire("a", "heard"));
  // Only the second firing arrives; setting an emitter does not replay the log.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].first, "alert");
  // The order of the keys is part of the check. The doubled braces are fmt's escape for single
  // ones.
  EXPECT_EQ(types::write_json(events[0].second),
            fmt::format(R"({{"id":"a","kind":"pct_change","msg":"heard","symbol":"BTCUSDT","ts":{}}})", t0 + 5));
  EXPECT_EQ(alerts->log().front(), events[0].second);
}

TEST_F(AlertsTest, AlertedSymbolsAreTheSortedDistinctEnabledOnes) {
  store->kv_set("alerts", list_text({def_of("1", "ETHUSDT"), def_of("2", "BTCUSDT"), def_of("3", "BTCUSDT"),
                                     def_of("4", "SOLUSDT", 0, /*enabled=*/false)}));
  EXPECT_EQ(alerted_symbols(*store), (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
}

TEST(AlertSave, AWhaleNeedsANotionalAbove0) {
  struct Case {
    std::string_view name;
    std::string_view params;
    bool savable;
  };
  // Text counts if it parses as a number, so 1e6 is accepted while abc reads as 0. NaN needs its
  // own row because a check for notional <= 0 would let it through, that comparison being false
  // for NaN.
  const Case cases[] = {
      {"zero", R"({"notional":0})", false},     {"negative", R"({"notional":-1})", false},
      {"text", R"({"notional":"abc"})", false}, {"none", R"({})", false},
      {"nan_text", R"({"notional":"NaN"})", false},
      {"number", R"({"notional":5})", true},    {"number_text", R"({"notional":"1e6"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AlertDef def{.id = "w", .symbol = "BTCUSDT", .kind = "whale", .params = boost::json::parse(c.params).as_object()};
    const auto checked = check_savable(def);
    EXPECT_EQ(checked.has_value(), c.savable);
    if (!checked) {
      EXPECT_EQ(checked.error(), "a whale alert needs a notional above 0");
    }
  }
  // A price alert is not held to the rule and passes without any params.
  EXPECT_TRUE(check_savable(AlertDef{.kind = "price_above"}));
}

}  // namespace
}  // namespace kestrune::alerts
