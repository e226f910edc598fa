/*
 * Checks the hub's settings at three levels: the range check on a plain value, the arithmetic that
 * turns retention days into a cut-off time, and a running hub that takes new settings. The first
 * two call free functions and need no hub. The others start one through HubRig and compare what
 * get() answers with the "settings" row in the store, since the two must agree after both an
 * accepted and a refused set().
 */
#include "hub/hub_settings.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "hub/hub_rig.hpp"

namespace kestrune::hub {
namespace {

using testing::HubRig;
constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();

// Each bound at the limit and one past it.
TEST(HubSettings, RangesSetSettingsAccepts) {
  // Settings are given in the order session offset, retention days, symbol cap. An empty error
  // means the value is accepted.
  struct Case {
    std::string_view name;
    types::Settings settings;
    std::string_view error;
  };
  const Case cases[] = {
      {"defaults", {0, 3, 30}, ""},
      {"retention_lowest", {0, 1, 30}, ""},
      {"retention_zero", {0, 0, 30}, "retention_days 0 out of range (expected 1..3650)"},
      {"retention_highest", {0, 3650, 30}, ""},
      {"retention_past", {0, 3651, 30}, "retention_days 3651 out of range (expected 1..3650)"},
      {"symbols_lowest", {0, 3, 1}, ""},
      {"symbols_zero", {0, 3, 0}, "max_symbols 0 out of range (expected 1..1000)"},
      {"symbols_highest", {0, 3, 1000}, ""},
      {"symbols_past", {0, 3, 1001}, "max_symbols 1001 out of range (expected 1..1000)"},
      {"session_lowest", {-86399999, 3, 30}, ""},
      {"session_day_back", {-86400000, 3, 30}, "session_off_ms -86400000 out of range (expected -86399999..86399999)"},
      {"session_highest", {86399999, 3, 30}, ""},
      {"session_day", {86400000, 3, 30}, "session_off_ms 86400000 out of range (expected -86399999..86399999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_settings(c.settings);
    // An accepted value is turned into an empty text, so one comparison covers both outcomes and
    // also pins the exact wording of a refusal.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
  }
}

TEST(HubSettings, RetentionCutOffSaturates) {
  EXPECT_EQ(retention_cutoff(1'000'000'000'000, 3), 1'000'000'000'000 - 3 * day_ms);
  // The day count times day_ms does not fit in 64 bits, so the result must clamp to the lowest
  // value instead of wrapping round.
  EXPECT_EQ(retention_cutoff(-10, i64_max), i64_min);
  // Here the product fits but the subtraction does not: only 5 ms remain above the lowest value.
  EXPECT_EQ(retention_cutoff(i64_min + 5, 1), i64_min);
}

// A refused value changes nothing; an accepted one is in force and stored at once.
TEST(HubSettings, SetSettingsRefusesOrStores) {
  HubRig rig;
  auto& hub = rig.start();
  const auto refused = hub.settings().set({0, 0, 30});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "retention_days 0 out of range (expected 1..3650)");
  EXPECT_EQ(hub.settings().get(), (types::Settings{0, 3, 30}));
  // No row at all: the defaults are in force without having been written, and the refused set()
  // wrote nothing either.
  EXPECT_EQ(hub.store()->kv_get("settings"), std::nullopt);

  ASSERT_TRUE(hub.settings().set({3600000, 10, 5}));
  EXPECT_EQ(hub.settings().get(), (types::Settings{3600000, 10, 5}));
  EXPECT_EQ(hub.store()->kv_get("settings"), R"({"session_off_ms":3600000,"retention_days":10,"max_symbols":5})");
}

// Settings the store did not take are not put in force: the answer is the store's text, and the old settings
// stay in force and stored, as they are after a restart.
TEST(HubSettings, ASettingTheStoreRefusesAnswersItsErrorAndKeepsTheOld) {
  HubRig rig;
  auto& hub = rig.start();
  ASSERT_TRUE(hub.settings().set({0, 10, 5}));
  const auto stored = hub.store()->kv_get("settings");
  testing::refuse_key_value_writes(rig.dir().path());
  // 20 days is within 1..3650, so the refusal can come only from the store. Writes are blocked
  // after the first set(), which had to succeed to leave an old value to keep.
  const auto refused = hub.settings().set({0, 20, 5});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "market store: cannot write \"settings\": database or disk is full");
  EXPECT_EQ(hub.settings().get(), (types::Settings{0, 10, 5}));
  EXPECT_EQ(hub.store()->kv_get("settings"), stored);
}

}  // namespace
}  // namespace kestrune::hub
