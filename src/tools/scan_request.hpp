// The options of one market scan: the criteria and the minimum 24-hour volume the caller chose, and the job
// params that show them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "tools/scan_row.hpp"

namespace kestrune::tools {

// The minimum 24-hour futures quote volume in USD when the caller names none.
inline constexpr double default_scan_min_volume_usd = 5'000'000;

// A scan always runs in the user lane, may answer from the cache, singles out no squeeze direction and leaves
// the TradFi contracts out; only the traits and the volume floor vary.
struct ScanRequest {
  std::vector<ScanTrait> traits;  // no repeats, in the order first named
  double min_volume_usd = default_scan_min_volume_usd;  // finite, >= 0; 0 switches the filter off
  bool operator==(const ScanRequest&) const = default;
};

// No modes (or none listed): every trait. A mode other than "funding", "divergence" or "volume_median"
// (case-sensitive) fails with "unknown trait '{}' (use funding, divergence, volume_median)"; a volume that is
// negative or not finite with "min_volume_usd must be a number >= 0".
std::expected<ScanRequest, std::string> parse_scan_request(const std::optional<std::vector<std::string>>& modes,
                                                           std::optional<double> min_volume);

// {"direction": "any", "fresh": false, "include_tradfi": false, "limit": null, "min_volume_usd", "priority":
// "user", "traits"}.
boost::json::object scan_params_json(const ScanRequest& request);

}  // namespace kestrune::tools
