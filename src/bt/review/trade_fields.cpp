/*
 * Derives review figures from stored JSON: plain plan traits, planned risk and reward, and counts
 * of the trader's interventions. Lookups go through member and number_member, which turn a wrong
 * type or a missing key into "nothing", so callers test for absence and need no error path.
 * context_last_close supplies a reference price that plan_geometry takes when the plan has no
 * entry price of its own.
 */
#include "bt/review/trade_fields.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::bt {
namespace {

// A member of an object value; null for anything else.
const boost::json::value* member(const boost::json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  return object ? object->if_contains(key) : nullptr;
}

// Integers and floating-point numbers both count and come back as double; a number stored as a
// string does not.
std::optional<double> number_member(const boost::json::value& value, std::string_view key) {
  const auto* found = member(value, key);
  if (found == nullptr || !found->is_number()) {
    return std::nullopt;
  }
  return found->to_number<double>();
}

}  // namespace

PlanTraits plan_traits(const boost::json::value& plan) {
  PlanTraits traits;
  if (const auto* note = member(plan, "note"); note != nullptr && note->is_string()) {
    traits.note = note->get_string();
  }
  const auto* entry1 = member(plan, "entry1");
  const auto* price = entry1 != nullptr ? member(*entry1, "price") : nullptr;
  traits.entry_market = price == nullptr || price->is_null();
  if (const auto* be = member(plan, "be_after_tp1"); be != nullptr && be->is_bool()) {
    traits.be = be->get_bool();
  }
  if (const auto* tps = member(plan, "tps"); tps != nullptr && tps->is_array()) {
    traits.n_tps = tps->get_array().size();
  }
  return traits;
}

std::optional<double> context_last_close(const std::optional<boost::json::value>& context) {
  return context ? number_member(*context, "last_close") : std::nullopt;
}

PlanGeometry plan_geometry(const boost::json::value& plan, std::optional<double> last_close) {
  const auto* entry1 = member(plan, "entry1");
  auto entry = entry1 != nullptr ? number_member(*entry1, "price") : std::nullopt;
  if (!entry) {
    entry = last_close;
  }
  const auto sl = number_member(plan, "sl");
  // The test is written as !(entry > 0) so that a NaN entry is refused too. An entry equal to the
  // stop would make the risk 0, and the ratios below divide by it.
  if (!plan.is_object() || !sl || !entry || !(*entry > 0) || *entry == *sl) {
    return {};
  }
  // Distances are absolute, so long and short plans share the formula. Entry 100 and stop 98 give
  // a risk of 2 and a stop_pct of 2. Targets of 104 and 106 at 50 % each then give planned_rr1 = 4
  // / 2 = 2 and a weighted value of 2 * 0.5 + 3 * 0.5 = 2.5.
  const double risk = std::abs(*entry - *sl);
  PlanGeometry geometry{.stop_pct = risk / *entry * 100};
  const auto* tps = member(plan, "tps");
  if (tps == nullptr || !tps->is_array()) {
    return geometry;
  }
  double weighted = 0;
  for (const auto& tp : tps->get_array()) {
    const auto price = number_member(tp, "price");
    const auto pct = number_member(tp, "pct");
    if (!price || !pct) {
      // A target lacking a numeric price or share is passed over, so planned_rr1 belongs to the
      // first usable target, which need not be the first in the list.
      continue;
    }
    if (!geometry.planned_rr1) {
      geometry.planned_rr1 = std::abs(*price - *entry) / risk;
    }
    weighted += std::abs(*price - *entry) * (*pct / 100) / risk;
  }
  // Without a usable target the weighted value stays absent, as a 0 would read as a real result.
  if (geometry.planned_rr1) {
    geometry.planned_rr_weighted = weighted;
  }
  return geometry;
}

Interventions count_interventions(const boost::json::value& events) {
  Interventions counts;
  const auto* list = events.if_array();
  if (list == nullptr) {
    return counts;
  }
  for (const auto& event : *list) {
    const auto* text_value = member(event, "text");
    if (text_value == nullptr || !text_value->is_string()) {
      continue;
    }
    const std::string_view text = text_value->get_string();
    // The match is case-sensitive and on the wording of the log, so changing those texts where
    // they are written changes these counts.
    counts.manual_closes += text.starts_with("Manual close") ? 1 : 0;
    counts.sl_moves += text.starts_with("SL move to") && text.ends_with("requested") ? 1 : 0;
  }
  return counts;
}

}  // namespace kestrune::bt
