/*
 * Checks how live rules are read from JSON, written back and turned into a cooldown. Each accepted
 * input goes through both from_value, which takes parsed JSON, and from_text, which takes the raw
 * string, and both must give the same rules. Refused inputs are matched on the full error message,
 * so a change of wording fails here. Expected rules are the defaults plus a small change, which
 * also proves that fields the input leaves out stay untouched.
 */
#include "feeds/live_rules.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::feeds {
namespace {

// Compared as a string, so key order and number form both count: the double fields carry a point
// even when whole (10.0), while the integer sweep_top has none.
constexpr auto defaults_text =
    R"({"price_1m_pct":3.0,"price_5m_pct":6.0,"vol_mult":10.0,"vol_min_usd":300000.0,"funding_pct":0.3,)"
    R"("oi_5m_pct":5.0,"ls_high":3.5,"ls_low":0.4,"min_vol24_usd":2000000.0,"cooldown_min":10.0,)"
    R"("include_tradfi":false,"sweep_top":100})";

LiveRules with(auto change) {
  LiveRules rules;
  change(rules);
  return rules;
}

TEST(LiveRules, AcceptedFormsKeepTheDefaultsOfWhatTheyLeaveOut) {
  struct Case {
    std::string input;
    LiveRules want;
  };
  // An array fills the fields by position and may stop early: [1,2] sets the two price limits and
  // leaves the other ten at their defaults. Unknown keys are skipped, integers are taken for
  // double fields, and zero or a negative ls_low passes.
  const Case cases[] = {
      {"{}", {}},
      {"[]", {}},
      {"[1,2]", with([](LiveRules& r) { r.price_1m_pct = 1, r.price_5m_pct = 2; })},
      {R"({"vol_min_usd":250000})", with([](LiveRules& r) { r.vol_min_usd = 250000; })},
      {R"({"nonsense":"x","cooldown_min":1})", with([](LiveRules& r) { r.cooldown_min = 1; })},
      {R"({"sweep_top":0,"price_1m_pct":0})", with([](LiveRules& r) { r.sweep_top = 0, r.price_1m_pct = 0; })},
      {R"({"include_tradfi":true,"ls_low":-1.5})", with([](LiveRules& r) { r.include_tradfi = true, r.ls_low = -1.5; })},
      {"[0,0,0,0,0,0,0,0,0,0,true,7]", LiveRules{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, 7}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.input);
    const auto from_value = LiveRules::from_value(boost::json::parse(item.input));
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, item.want);
    const auto from_text = LiveRules::from_text(item.input);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(*from_text, item.want);
  }
}

TEST(LiveRules, RefusedFormsNameTheirFault) {
  struct Case {
    std::string input;
    std::string error;
  };
  // Twelve elements is the most an array may hold. For sweep_top, 2.5 is a wrong type but -1 a
  // wrong value, being an integer that merely falls outside the unsigned range.
  const Case cases[] = {
      {"[1,2,3,4,5,6,7,8,9,10,false,12,13]", "invalid length 13, expected fewer elements in array"},
      {R"({"vol_mult":"5"})", "invalid type: string \"5\", expected f64"},
      {R"({"include_tradfi":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"sweep_top":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"sweep_top":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"price_1m_pct":null})", "invalid type: null, expected f64"},
      {R"("rules")", "invalid type: string \"rules\", expected struct LiveRules"},
      {"7", "invalid type: integer `7`, expected struct LiveRules"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.input);
    const auto read = LiveRules::from_value(boost::json::parse(item.input));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), item.error);
  }
  // Only stored text can repeat a key.
  const auto twice = LiveRules::from_text(R"({"vol_mult":1,"vol_mult":2})");
  // boost::json::parse keeps just the last of two equal keys, so from_value could not see the
  // repeat; from_text has to catch it while reading.
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), "duplicate field `vol_mult`");
}

TEST(LiveRules, WrittenInFieldOrderWithFloatsKeepingTheirPoint) {
  EXPECT_EQ(LiveRules{}.to_json(), defaults_text);
  const auto round_trip = LiveRules::from_text(with([](LiveRules& r) { r.vol_min_usd = 250000, r.sweep_top = 9; }).to_json());
  ASSERT_TRUE(round_trip.has_value());
  EXPECT_EQ(round_trip->vol_min_usd, 250000.0);
  EXPECT_EQ(round_trip->sweep_top, 9u);
}

TEST(LiveRules, CooldownInWholeMillisecondsSaturating) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // Minutes times 60000, cut toward zero: 0.00001 minutes is 0.6 ms and gives 0, not 1. NaN gives
  // 0, and values beyond the 64-bit range stop at its ends instead of overflowing.
  const std::pair<double, std::int64_t> cases[] = {{10, 600000},
                                                   {0.00001, 0},
                                                   {1.5, 90000},
                                                   {-1, -60000},
                                                   {std::numeric_limits<double>::quiet_NaN(), 0},
                                                   {1e300, max},
                                                   {-std::numeric_limits<double>::infinity(), min}};
  for (const auto& [minutes, ms] : cases) {
    EXPECT_EQ(with([&](LiveRules& r) { r.cooldown_min = minutes; }).cooldown_ms(), ms) << minutes;
  }
}

}  // namespace
}  // namespace kestrune::feeds
