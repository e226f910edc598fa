/*
 * Checks a plan rule by rule and answers with the message of the first one broken. Long and short
 * share the same comparisons, because price differences are multiplied by the side's direction.
 */
#include "bt/sim/validate.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "types/display_f64.hpp"

namespace kestrune::bt::sim {
namespace {

// In percentage points: three targets of 33.3333333 add up to 100 within it, three of 33.33 do
// not.
constexpr double size_tolerance = 1e-6;

bool off_hundred(double sum) { return std::abs(sum - 100) > size_tolerance; }

}  // namespace

std::optional<std::string> validate_plan(const Plan& plan, double reference_price) {
  const double d = direction(plan.side);
  const double p1 = plan.entry1.price.value_or(reference_price);
  const auto& entry2 = plan.entry2;
  // Must come first, since the checks below dereference this price.
  if (entry2 && !entry2->price) {
    return "Entry 2 must be a limit price";
  }
  const double entry_sum = plan.entry1.pct + (entry2 ? entry2->pct : 0.0);
  if (off_hundred(entry_sum)) {
    return "Entry sizes must add up to 100% (got " + types::display_f64(entry_sum) + ")";
  }
  if (plan.entry1.pct <= 0 || p1 <= 0 || (entry2 && (entry2->pct <= 0 || *entry2->price <= 0))) {
    return "Entry prices and sizes must be positive";
  }
  // With entry 2 a price must clear both entries, not only their average.
  const auto beyond_entries = [&](double price) {
    // For a short, d is negative: a target of 90 under an entry at 100 gives (90 - 100) * -1 = 10,
    // which is beyond. A target equal to an entry is not.
    return (price - p1) * d > 0 && (!entry2 || (price - *entry2->price) * d > 0);
  };
  if ((p1 - plan.sl) * d <= 0 || (entry2 && (*entry2->price - plan.sl) * d <= 0)) {
    return "Stop loss must be on the losing side of every entry";
  }
  if (plan.tps.size() > 3) {
    return "At most 3 take profits";
  }
  // A plan without targets is valid; its sum of 0 would fail the check below.
  if (plan.tps.empty()) {
    return std::nullopt;
  }
  double tp_sum = 0;
  for (const auto& tp : plan.tps) {
    tp_sum += tp.pct;
  }
  if (off_hundred(tp_sum)) {
    return "TP sizes must add up to 100% (got " + types::display_f64(tp_sum) + ")";
  }
  for (const auto& tp : plan.tps) {
    if (tp.pct <= 0) {
      return "TP sizes must be positive";
    }
    if (!beyond_entries(tp.price)) {
      return "Take profits must be on the winning side of every entry";
    }
  }
  auto sorted = plan.tps;
  // Multiplying by d puts the nearest target first on both sides: short targets 90 and 80 get the
  // keys -90 and -80.
  std::ranges::stable_sort(sorted, {}, [&](const TpSpec& tp) { return tp.price * d; });
  for (std::size_t at = 0; at < sorted.size(); ++at) {
    if (sorted[at].price != plan.tps[at].price) {
      return "TP1 must be the closest target, then TP2, then TP3";
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::bt::sim
