#include "aggregate/signal_config.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "aggregate/siphash.hpp"
#include "types/json_write.hpp"
#include "types/record_reader.hpp"

namespace kestrune::aggregate {
namespace {

// The one list of the fields, in declared order; reading, writing and the debug text all walk it.
template <class Config, class Visit>
void visit_fields(Config& config, Visit&& visit) {
  visit("imb_ratio", config.imb_ratio);
  visit("zero_floor", config.zero_floor);
  visit("min_cell_mult", config.min_cell_mult);
  visit("stack_min", config.stack_min);
  visit("absorb_mult", config.absorb_mult);
  visit("absorb_band", config.absorb_band);
  visit("absorb_max_progress_rows", config.absorb_max_progress_rows);
  visit("absorb_reject_rows", config.absorb_reject_rows);
  visit("div_mult", config.div_mult);
  visit("swing_lookback", config.swing_lookback);
  visit("exhaust_frac", config.exhaust_frac);
  visit("ua_min_frac", config.ua_min_frac);
  visit("naked_poc_pct", config.naked_poc_pct);
  visit("stats_window", config.stats_window);
  visit("min_warmup", config.min_warmup);
  visit("fade_after_bars", config.fade_after_bars);
}

constexpr auto visit_config = [](auto& config, auto&& visit) { visit_fields(config, visit); };

const types::RecordSpec& config_spec() {
  static const auto fields = types::record_fields<SignalConfig>(visit_config);
  static const types::RecordSpec spec{"struct SignalConfig", fields};
  return spec;
}

std::expected<SignalConfig, std::string> to_config(
    std::expected<std::vector<types::OptionalField>, std::string> fields) {
  auto config = types::defaulted_record<SignalConfig>(std::move(fields), visit_config);
  if (!config) {
    return config;
  }
  for (auto* count : {&config->swing_lookback, &config->stats_window, &config->min_warmup, &config->fade_after_bars}) {
    *count = std::min(*count, max_signal_bar_count);
  }
  return config;
}

}  // namespace

std::expected<SignalConfig, std::string> SignalConfig::from_value(const boost::json::value& value) {
  return to_config(types::read_partial_record(value, config_spec()));
}

std::expected<SignalConfig, std::string> SignalConfig::from_json(std::string_view text) {
  return to_config(types::read_partial_record_text(text, config_spec()));
}

std::expected<std::optional<SignalConfig>, std::string> SignalConfig::read(const boost::json::value& value) {
  if (value.is_null()) {
    return std::optional<SignalConfig>{};
  }
  auto config = from_value(value);
  if (!config) {
    return std::unexpected(std::move(config.error()));
  }
  return std::optional<SignalConfig>{*config};
}

std::string SignalConfig::to_json() const {
  types::JsonText out;
  out.begin_object();
  visit_fields(*this, [&](std::string_view name, const auto& field) {
    out.key(name);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, double>) {
      out.f64(field);
    } else if constexpr (std::is_signed_v<std::remove_cvref_t<decltype(field)>>) {
      out.i64(field);
    } else {
      out.u64(field);
    }
  });
  out.end_object();
  return out.take();
}

std::uint64_t SignalConfig::fingerprint() const {
  std::string text = to_json();
  text += '\xFF';
  return siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string SignalConfig::debug_text() const {
  std::string out = "SignalConfig { ";
  bool first = true;
  visit_fields(*this, [&](std::string_view name, const auto& field) {
    out += first ? "" : ", ";
    first = false;
    out += name;
    out += ": ";
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, double>) {
      if (std::isfinite(field)) {
        types::append_f64(out, field);
      } else {
        out += fmt::format("{}", field);  // nan, inf, -inf
      }
    } else {
      out += fmt::format("{}", field);
    }
  });
  out += " }";
  return out;
}

}  // namespace kestrune::aggregate
