/*
 * Turns the caller's optional modes and volume into a checked ScanRequest, and writes a request
 * back as job params. Only the traits and the floor come from the request; the other params are
 * constants.
 */
#include "tools/scan_request.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "types/json_write.hpp"

namespace kestrune::tools {

std::expected<ScanRequest, std::string> parse_scan_request(const std::optional<std::vector<std::string>>& modes,
                                                           std::optional<double> min_volume) {
  ScanRequest request;
  if (!modes || modes->empty()) {
    request.traits.assign(std::begin(all_scan_traits), std::end(all_scan_traits));
  } else {
    for (const auto& mode : *modes) {
      // trait_name serves as the projection, so the accepted words are exactly the names that
      // scan_params_json writes.
      const auto* named = std::ranges::find(all_scan_traits, mode, trait_name);
      if (named == std::end(all_scan_traits)) {
        return std::unexpected(fmt::format("unknown trait '{}' (use funding, divergence, volume_median)", mode));
      }
      // Repeats are dropped and the first mention sets the order: funding, volume_median, funding
      // gives funding, volume_median.
      if (std::ranges::find(request.traits, *named) == request.traits.end()) {
        request.traits.push_back(*named);
      }
    }
  }
  request.min_volume_usd = min_volume.value_or(default_scan_min_volume_usd);
  // The isfinite test is needed for NaN, which would pass the comparison with 0.
  if (!std::isfinite(request.min_volume_usd) || request.min_volume_usd < 0) {
    return std::unexpected(std::string("min_volume_usd must be a number >= 0"));
  }
  // −0 passes the check and is kept as 0.
  request.min_volume_usd += 0.0;
  return request;
}

boost::json::object scan_params_json(const ScanRequest& request) {
  boost::json::array traits;
  for (const auto trait : request.traits) {
    traits.emplace_back(trait_name(trait));
  }
  return {
      {"traits", std::move(traits)},
      {"min_volume_usd", types::f64_value(request.min_volume_usd)},
      {"direction", "any"},
      {"include_tradfi", false},
      {"limit", nullptr},
      {"fresh", false},
      {"priority", "user"},
  };
}

}  // namespace kestrune::tools
