// The plan's rules in their order: the first that fails is the answer.
#include "bt/sim/validate.hpp"

#include <gtest/gtest.h>

namespace kestrune::bt::sim {
namespace {

// The reference price stands in for an entry that has no limit price; an empty message means that
// the plan passes.
struct RuleCase {
  const char* name;
  Plan plan;
  double reference;
  std::optional<std::string> message;
};

// An EntrySpec built without a price, as some cases do directly, is a market entry.
EntrySpec limit(double price, double pct) { return {.price = price, .pct = pct}; }

Plan long_plan(EntrySpec entry1, double sl, std::vector<TpSpec> tps = {}, std::optional<EntrySpec> entry2 = {}) {
  return {.side = Side::long_side, .entry1 = entry1, .entry2 = entry2, .sl = sl, .tps = std::move(tps)};
}

// Most failing plans break one rule and satisfy those before it, so a changed rule shows up under
// its own case. The two "beats" cases break two rules at once and pin which message wins.
TEST(ValidatePlan, FirstFailingRule) {
  // The sizes add up to 100, so only the number of targets is wrong.
  const std::vector<TpSpec> four{{101, 25}, {102, 25}, {103, 25}, {104, 25}};
  // Several numbers are picked to get past earlier rules. The zero entry has its stop at -5, still
  // on the losing side; 110 and -10 add up to 100, as do 100 and 0 for the targets. Entries at 100
  // and 95 average 97.5, so a target at 98 beats the average but not entry 1. Limits differ at
  // equality: a stop exactly at the entry fails, while two targets at the same price pass.
  const RuleCase cases[] = {
      {"entry 2 without a price beats wrong sizes", long_plan(limit(100, 60), 95, {}, EntrySpec{.pct = 10}), 100,
       "Entry 2 must be a limit price"},
      {"entry sizes of 60 and 39.5", long_plan(limit(100, 60), 95, {}, limit(98, 39.5)), 100,
       "Entry sizes must add up to 100% (got 99.5)"},
      {"entry sizes of 60 and 40 pass", long_plan(limit(100, 60), 95, {}, limit(98, 40)), 100, std::nullopt},
      {"a zero entry price", long_plan(limit(0, 100), -5), 100, "Entry prices and sizes must be positive"},
      {"a negative entry-2 size", long_plan(limit(100, 110), 95, {}, limit(98, -10)), 100,
       "Entry prices and sizes must be positive"},
      {"a market short at its stop", {.side = Side::short_side, .entry1 = {.pct = 100}, .sl = 100}, 100,
       "Stop loss must be on the losing side of every entry"},
      {"a stop between two long entries", long_plan(limit(100, 50), 97, {}, limit(96, 50)), 100,
       "Stop loss must be on the losing side of every entry"},
      {"four targets beat wrong sizes", long_plan(limit(100, 100), 95, {{101, 25}, {102, 25}, {103, 25}, {104, 5}}),
       100, "At most 3 take profits"},
      {"four targets", long_plan(limit(100, 100), 95, four), 100, "At most 3 take profits"},
      {"only a stop", long_plan(limit(100, 100), 95), 100, std::nullopt},
      {"target sizes of 50 and 40", long_plan(limit(100, 100), 95, {{105, 50}, {110, 40}}), 100,
       "TP sizes must add up to 100% (got 90)"},
      {"a zero target size", long_plan(limit(100, 100), 95, {{105, 100}, {110, 0}}), 100,
       "TP sizes must be positive"},
      {"a target beyond the average but not beyond entry 1", long_plan(limit(100, 50), 90, {{98, 100}}, limit(95, 50)),
       100,
       "Take profits must be on the winning side of every entry"},
      {"targets at 110 then 105", long_plan(limit(100, 100), 95, {{110, 50}, {105, 50}}), 100,
       "TP1 must be the closest target, then TP2, then TP3"},
      {"targets at 105 then 110", long_plan(limit(100, 100), 95, {{105, 50}, {110, 50}}), 100, std::nullopt},
      {"targets at 105 and 105", long_plan(limit(100, 100), 95, {{105, 50}, {105, 50}}), 100, std::nullopt},
      {"a short's targets highest first",
       {.side = Side::short_side, .entry1 = {.pct = 100}, .sl = 105, .tps = {{95, 50}, {90, 50}}}, 100,
       std::nullopt},
      {"a short's targets lowest first",
       {.side = Side::short_side, .entry1 = {.pct = 100}, .sl = 105, .tps = {{90, 50}, {95, 50}}}, 100,
       "TP1 must be the closest target, then TP2, then TP3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole optional, so a message on a valid plan fails just as a missing one does.
    EXPECT_EQ(validate_plan(c.plan, c.reference), c.message);
  }
}

}  // namespace
}  // namespace kestrune::bt::sim
