// Where the current or last analyzer run stands: the answer of the status command and the payload of every
// "analyzer" event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

namespace kestrune::analyzer {

struct RunStatus {
  std::string run_id;            // "m" and the start's Unix seconds
  std::string state = "running";  // "running", "done", "error" or "cancelled"
  std::string phase = "scan";    // "scan", "moves" or "done"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string current;
  std::uint64_t moves_found = 0;
  bool waiting = false;
  std::int64_t started = 0;
  std::optional<std::int64_t> finished;
  std::optional<std::string> error;
  boost::json::object params;

  // The twelve members under their names; finished and error null when absent.
  boost::json::object to_json() const;

  bool operator==(const RunStatus&) const = default;
};

}  // namespace kestrune::analyzer
