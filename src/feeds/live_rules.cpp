/*
 * Turns the thresholds into JSON and back by one walk over the struct's fields, so the accepted
 * keys, the array order and the written order stay the same list. Reading goes through the shared
 * record reader first and then through defaulted_record with the same walk; a reader's error comes
 * back as the failure text.
 */
#include "feeds/live_rules.hpp"

#include <type_traits>
#include <vector>

#include "types/checked_math.hpp"
#include "types/json_write.hpp"
#include "types/record_reader.hpp"

namespace kestrune::feeds {
namespace {

// The one list of the fields, in declared order; reading and writing walk it.
template <class Rules, class Visit>
void visit_rule_fields(Rules& rules, Visit&& visit) {
  // The order of these calls is the order of the array form, so moving or inserting one shifts the
  // meaning of arrays already stored.
  visit("price_1m_pct", rules.price_1m_pct);
  visit("price_5m_pct", rules.price_5m_pct);
  visit("vol_mult", rules.vol_mult);
  visit("vol_min_usd", rules.vol_min_usd);
  visit("funding_pct", rules.funding_pct);
  visit("oi_5m_pct", rules.oi_5m_pct);
  visit("ls_high", rules.ls_high);
  visit("ls_low", rules.ls_low);
  visit("min_vol24_usd", rules.min_vol24_usd);
  visit("cooldown_min", rules.cooldown_min);
  visit("include_tradfi", rules.include_tradfi);
  visit("sweep_top", rules.sweep_top);
}

// A function template cannot be passed as an argument, so this generic lambda carries the walk to
// the record helpers.
constexpr auto visit_rules = [](auto& rules, auto&& visit) { visit_rule_fields(rules, visit); };

const types::RecordSpec& live_rules_spec() {
  static const auto fields = types::record_fields<LiveRules>(visit_rules);
  static const types::RecordSpec spec{"struct LiveRules", fields};
  return spec;
}

}  // namespace

std::expected<LiveRules, std::string> LiveRules::from_value(const boost::json::value& value) {
  return types::defaulted_record<LiveRules>(types::read_partial_record(value, live_rules_spec()), visit_rules);
}

std::expected<LiveRules, std::string> LiveRules::from_text(std::string_view text) {
  return types::defaulted_record<LiveRules>(types::read_partial_record_text(text, live_rules_spec()), visit_rules);
}

std::string LiveRules::to_json() const {
  types::JsonText out;
  out.begin_object();
  visit_rule_fields(*this, [&](std::string_view name, const auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    out.key(name);
    // The field's type picks the writer; whatever is neither double nor bool is written as an
    // unsigned integer.
    if constexpr (std::is_same_v<Field, double>) {
      out.f64(field);
    } else if constexpr (std::is_same_v<Field, bool>) {
      out.boolean(field);
    } else {
      out.u64(field);
    }
  });
  out.end_object();
  return out.take();
}

// 10 minutes give 600000; 0.00001 minutes are 0.6 ms and give 0.
std::int64_t LiveRules::cooldown_ms() const { return types::saturating_cast<std::int64_t>(cooldown_min * 60000.0); }

}  // namespace kestrune::feeds
