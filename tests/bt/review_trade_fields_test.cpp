/*
 * Checks the functions that turn a trade's stored plan, context and events into review fields,
 * using parsed JSON alone and no database. Each test runs a table of small documents through one
 * function. Input of an unexpected shape gives empty or zero results rather than an error, so a
 * trade with an odd plan can still be listed.
 */
#include "bt/review/trade_fields.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace kestrune::bt {
namespace {

TEST(ReviewTradeFields, PlanGeometry) {
  // Sizes are distances from the entry, so a stop above it works as well: entry 100, stop 110 and
  // target 90 give 10 / 10 = 1R. Without a readable entry above zero and a numeric stop at another
  // price, the result is empty.
  const struct {
    std::string_view name;
    std::string plan;
    std::optional<double> last_close;
    // In order: R of the first usable target, R weighted by pct, and the stop distance in percent
    // of the entry. For entry 100, stop 90 and targets 110 and 130 at half each, that is 1, 0.5 *
    // 1 + 0.5 * 3 = 2, and 10.
    PlanGeometry want;
  } cases[] = {
      {"two targets at half each",
       R"({"entry1":{"price":100},"sl":90,"tps":[{"price":110,"pct":50},{"price":130,"pct":50}]})", std::nullopt,
       {1.0, 2.0, 10.0}},
      {"a limit price beats the last close", R"({"entry1":{"price":100},"sl":90,"tps":[{"price":120,"pct":100}]})",
       50.0, {2.0, 2.0, 10.0}},
      {"a market plan takes the last close", R"({"entry1":{"price":null},"sl":90,"tps":[{"price":120,"pct":100}]})",
       100.0, {2.0, 2.0, 10.0}},
      {"a market plan without a close", R"({"entry1":{"price":null},"sl":90,"tps":[{"price":120,"pct":100}]})",
       std::nullopt, {}},
      {"entry equal to the stop", R"({"entry1":{"price":90},"sl":90,"tps":[{"price":120,"pct":100}]})", std::nullopt,
       {}},
      {"entry at zero", R"({"entry1":{"price":0},"sl":-1,"tps":[{"price":1,"pct":100}]})", std::nullopt, {}},
      {"entry below zero", R"({"entry1":{},"sl":1})", -5.0, {}},
      {"no numeric stop", R"({"entry1":{"price":100},"sl":"90"})", std::nullopt, {}},
      {"a target without pct is skipped",
       R"({"entry1":{"price":100},"sl":110,"tps":[{"price":80},{"price":90,"pct":100}]})", std::nullopt,
       {1.0, 1.0, 10.0}},
      {"no targets keeps the stop", R"({"entry1":{"price":100},"sl":95,"tps":[]})", std::nullopt,
       {std::nullopt, std::nullopt, 5.0}},
      {"tps not an array", R"({"entry1":{"price":100},"sl":95,"tps":{}})", std::nullopt,
       {std::nullopt, std::nullopt, 5.0}},
      {"not an object", "[1,2]", 100.0, {}},
      {"null", "null", 100.0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_geometry(boost::json::parse(c.plan), c.last_close), c.want) << c.name;
  }
}

// The tps count takes in any element, even a bare number, unlike the geometry, which skips targets
// it cannot use. be_after_tp1 has to be a JSON true; a 1 does not count. An entry1 of the wrong
// type reads as a market entry.
TEST(ReviewTradeFields, PlanTraits) {
  const struct {
    std::string plan;
    PlanTraits want;
  } cases[] = {
      {R"({"note":"thesis","entry1":{"price":1},"be_after_tp1":true,"tps":[1,{},{"price":2}]})", {"thesis", false, true, 3}},
      {R"({"note":5,"entry1":{"price":null},"be_after_tp1":1,"tps":{}})", {"", true, false, 0}},
      {R"({"entry1":{}})", {"", true, false, 0}},
      {R"({"entry1":7})", {"", true, false, 0}},
      {"null", {"", true, false, 0}},
      {"[]", {"", true, false, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_traits(boost::json::parse(c.plan)), c.want) << c.plan;
  }
}

TEST(ReviewTradeFields, LastClose) {
  EXPECT_EQ(context_last_close(boost::json::parse(R"({"last_close":42})")), 42.0);
  // Text is not converted, even when it spells a number.
  EXPECT_EQ(context_last_close(boost::json::parse(R"({"last_close":"42"})")), std::nullopt);
  EXPECT_EQ(context_last_close(boost::json::parse("[42]")), std::nullopt);
  // A trade without a context can be passed straight in.
  EXPECT_EQ(context_last_close(std::nullopt), std::nullopt);
}

// A stop move must start with "SL move to" and end with "requested", with nothing needed between
// them, so "SL move torequested" counts and "SL move to x" does not. A manual close needs just its
// opening words, in the same case. Elements that are not objects with a text string are passed
// over.
TEST(ReviewTradeFields, Interventions) {
  const struct {
    std::string events;
    Interventions want;
  } cases[] = {
      {R"([{"text":"SL move to {p:5} requested"},{"text":"SL move to x"},{"text":"Manual close 50% requested"}])",
       {1, 1}},
      {R"([{"text":"Manual close"},{"text":"manual close"},{"text":"SL move torequested"},{"text":"SL move to"}])",
       {1, 1}},
      {R"([{"text":5},"Manual close",{"note":"Manual close"}])", {0, 0}},
      {R"({"text":"Manual close"})", {0, 0}},
      {"null", {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_interventions(boost::json::parse(c.events)), c.want) << c.events;
  }
}

}  // namespace
}  // namespace kestrune::bt
