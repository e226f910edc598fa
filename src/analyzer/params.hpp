// The settings of an analyzer run as the page sends them: read from an object or an array, checked before a
// run starts, and summarised for the run status and the stored run.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "aggregate/signal_config.hpp"

namespace kestrune::analyzer {

struct Params {
  double days = 2;
  double min_pct = 5;
  std::int64_t max_minutes = 15;
  bool footprint = true;
  bool baseline = true;
  std::optional<aggregate::SignalConfig> sig_cfg;
  std::uint64_t max_trade_pages = 120;
  std::uint64_t trade_budget = 3000;  // 0: no limit
  double min_volume = 0;

  // An object by field name (other keys skipped, absent ones at their defaults) or an array in field order of
  // at most nine elements; any other JSON type fails. A parsed value has kept the last of a repeated key.
  static std::expected<Params, std::string> from_value(const boost::json::value& value);
  // The same from text, which also refuses a key given twice ("duplicate field `{}`").
  static std::expected<Params, std::string> from_json(std::string_view text);

  // The first failing check's message, or the settings with `days` snapped to whole quarter days.
  std::expected<Params, std::string> validate() const;

  // days, min_pct, max_minutes, footprint, baseline, max_trade_pages, trade_budget, min_volume and
  // custom_footprint_settings (whether sig_cfg is given); floats that are not finite are null.
  boost::json::object summary_json() const;

  bool operator==(const Params&) const = default;
};

// The settings a start command carries: an absent argument gives the defaults; a reading error is answered as
// "bad settings: {}".
std::expected<Params, std::string> read_start_settings(const boost::json::value* argument);

}  // namespace kestrune::analyzer
