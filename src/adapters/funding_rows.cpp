/*
 * Turns each settlement row into a funding point and sorts the points by time. The keys say which
 * members to read, so one function serves venues with different field names.
 */
#include "adapters/funding_rows.hpp"

#include <algorithm>

#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

// The venues with settlement histories fund every eight hours.
constexpr double settlement_interval_h = 8;

}  // namespace

std::vector<types::FundingPoint> funding_rows(const boost::json::array& rows, const FundingRowKeys& keys,
                                              types::VenueId venue, const std::string& symbol) {
  std::vector<types::FundingPoint> points;
  points.reserve(rows.size());
  for (const auto& row : rows) {
    points.push_back({.ts = readers::json_i64(row, keys.ts),
                      .exchange = venue,
                      .symbol = symbol,
                      .rate = readers::json_f64(row, keys.rate),
                      .interval_h = settlement_interval_h,
                      .mark = keys.mark.empty() ? 0 : readers::json_f64(row, keys.mark)});
  }
  // Venues may list the newest first, so the order is set here. A row whose time is unreadable has
  // time 0 and comes before those with real times.
  std::ranges::stable_sort(points, {}, &types::FundingPoint::ts);
  return points;
}

}  // namespace kestrune::adapters
