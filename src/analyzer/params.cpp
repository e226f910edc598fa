/*
 * Reads run settings from JSON and bounds them in two separate steps. from_json parses text and
 * hands the value to from_value, which has the input sorted into one slot per field and converts
 * each filled slot through read_field. Reading checks types but not ranges, so a caller must also
 * call validate, and go on with the copy it returns, because the original keeps its unsnapped
 * days. The field table drives both the object and the array form.
 */
#include "analyzer/params.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "types/json_read.hpp"
#include "types/json_write.hpp"
#include "types/record_text.hpp"
#include "unlocks/record_slots.hpp"

namespace kestrune::analyzer {
namespace {

using types::assign_read;

// The order is part of the input format: it gives the positions of the array form and the case
// numbers in read_field. Moving an entry means changing both.
constexpr std::array<unlocks::SlotField, 9> param_fields{{{"days", false},
                                                          {"min_pct", false},
                                                          {"max_minutes", false},
                                                          {"footprint", false},
                                                          {"baseline", false},
                                                          {"sig_cfg", false},
                                                          {"max_trade_pages", false},
                                                          {"trade_budget", false},
                                                          {"min_volume", false}}};
constexpr unlocks::SlotSpec param_spec{"struct Params", param_fields};
// Built from the table at compile time, so the keys given to the text parser cannot drift from the
// fields.
constexpr auto param_keys = [] {
  std::array<std::string_view, param_fields.size()> keys{};
  for (std::size_t index = 0; index < keys.size(); ++index) {
    keys[index] = param_fields[index].name;
  }
  return keys;
}();

constexpr double min_days = 0.25;
constexpr double max_days = 3;
constexpr double min_move_pct = 1;
constexpr double max_move_pct = 50;
constexpr std::int64_t max_move_minutes = 120;
constexpr std::uint64_t least_trade_pages = 5;
constexpr std::uint64_t most_trade_pages = 400;
constexpr std::uint64_t most_trade_budget = 100000;
constexpr double quarters_per_day = 4;

// `index` is the position in param_fields. The result is the error text, or nothing on success.
// The default branch serves index 8, min_volume; a field added after it needs its own case, or its
// value would land in min_volume.
std::optional<std::string> read_field(Params& params, std::size_t index, const boost::json::value& value) {
  switch (index) {
    case 0: return assign_read(params.days, types::read_f64(value));
    case 1: return assign_read(params.min_pct, types::read_f64(value));
    case 2: return assign_read(params.max_minutes, types::read_i64(value));
    case 3: return assign_read(params.footprint, types::read_bool(value));
    case 4: return assign_read(params.baseline, types::read_bool(value));
    case 5: return assign_read(params.sig_cfg, aggregate::SignalConfig::read(value));
    case 6: return assign_read(params.max_trade_pages, types::read_u64(value));
    case 7: return assign_read(params.trade_budget, types::read_u64(value));
    default: return assign_read(params.min_volume, types::read_f64(value));
  }
}

// Comparisons written so that NaN fails them.
bool within(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

std::expected<Params, std::string> Params::from_value(const boost::json::value& value) {
  const auto slots = unlocks::read_slots(value, param_spec);
  if (!slots) {
    return std::unexpected(slots.error());
  }
  Params params;
  for (std::size_t index = 0; index < slots->size(); ++index) {
    // An empty slot means the field was not given, so the member keeps the default from its
    // declaration.
    if ((*slots)[index] == nullptr) {
      continue;
    }
    // Slots are read in field order and the first error ends the reading, so no half-filled Params
    // gets out.
    if (auto error = read_field(params, index, *(*slots)[index])) {
      return std::unexpected(std::move(*error));
    }
  }
  return params;
}

std::expected<Params, std::string> Params::from_json(std::string_view text) {
  auto value = types::parse_record_text(text, param_keys, /*record_depth=*/1);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return from_value(*value);
}

std::expected<Params, std::string> Params::validate() const {
  // The range is tested before snapping. Both limits are whole quarters, so rounding a value
  // between them cannot carry it outside.
  if (!within(days, min_days, max_days)) {
    return std::unexpected("days must be between 0.25 and 3");
  }
  if (!within(min_pct, min_move_pct, max_move_pct)) {
    return std::unexpected("min_pct must be between 1 and 50");
  }
  if (max_minutes < 1 || max_minutes > max_move_minutes) {
    return std::unexpected("max_minutes must be between 1 and 120");
  }
  if (max_trade_pages < least_trade_pages || max_trade_pages > most_trade_pages) {
    return std::unexpected("max_trade_pages must be between 5 and 400");
  }
  // Only an upper limit is needed: the type is unsigned, and 0 is a valid setting.
  if (trade_budget > most_trade_budget) {
    return std::unexpected("trade_budget must be at most 100000");
  }
  // The finite test has to be there because NaN and infinity both pass `min_volume < 0` as not
  // negative.
  if (!std::isfinite(min_volume) || min_volume < 0) {
    return std::unexpected("min_volume must be 0 or more");
  }
  Params snapped = *this;
  // 1.1 days becomes 4.4 quarters, rounds to 4 and gives 1.0; 0.375 becomes 1.5, rounds to 2 and
  // gives 0.5.
  snapped.days = std::round(days * quarters_per_day) / quarters_per_day;  // halves away from zero
  return snapped;
}

boost::json::object Params::summary_json() const {
  boost::json::object out;
  out["days"] = types::f64_value(days);
  out["min_pct"] = types::f64_value(min_pct);
  out["max_minutes"] = max_minutes;
  out["footprint"] = footprint;
  out["baseline"] = baseline;
  out["max_trade_pages"] = max_trade_pages;
  out["trade_budget"] = trade_budget;
  out["min_volume"] = types::f64_value(min_volume);
  out["custom_footprint_settings"] = sig_cfg.has_value();
  return out;
}

// Only a null pointer means an absent argument; a JSON null is handed to from_value and fails
// there. Ranges are not checked here, so validate is still to be called on the result.
std::expected<Params, std::string> read_start_settings(const boost::json::value* argument) {
  if (argument == nullptr) {
    return Params{};
  }
  auto params = Params::from_value(*argument);
  if (!params) {
    return std::unexpected(fmt::format("bad settings: {}", params.error()));
  }
  return params;
}

}  // namespace kestrune::analyzer
