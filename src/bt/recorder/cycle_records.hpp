// What a recorder cycle reports and what the status shows: the report of a finished cycle, its outcome as the
// payload of "bt-recorder-cycle", and the recorder status. Each has a value form (keys in ascending order, for
// settings and remote clients) and a text form in declared order (for the web view).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/json/value.hpp>

namespace kestrune::bt {

struct CycleReport {
  std::int64_t started_ms = 0;   // when the coin list load began
  std::int64_t finished_ms = 0;  // after the last coin step ended
  std::uint64_t eligible = 0;
  std::uint64_t written = 0;
  std::uint64_t failed = 0;  // no usable record, or the store failed

  bool operator==(const CycleReport&) const = default;
};

// An object with all five keys or an array of the five values in order.
std::expected<CycleReport, std::string> cycle_report_from_value(const boost::json::value& value);
boost::json::value cycle_report_to_value(const CycleReport& report);
std::string cycle_report_text(const CycleReport& report);

// {"Ok": report} or {"Err": message}.
using CycleResult = std::variant<CycleReport, std::string>;
boost::json::value cycle_result_to_value(const CycleResult& result);
std::string cycle_result_text(const CycleResult& result);

// The setting "recorder_last" after a cycle: {"cycle": report or null, "error": null or message}.
inline constexpr std::string_view recorder_last_setting = "recorder_last";
boost::json::value recorder_last_value(const CycleResult& result);

struct RecorderStatus {
  bool running = false;  // some owner's lock is fresh
  std::optional<std::string> owner;
  std::optional<CycleReport> last_cycle;
  std::optional<std::string> last_error;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;  // (done, total)

  bool operator==(const RecorderStatus&) const = default;
};

boost::json::value recorder_status_to_value(const RecorderStatus& status);
std::string recorder_status_text(const RecorderStatus& status);

}  // namespace kestrune::bt
