// Past funding settlements from the row lists of the venues' funding-history answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>

#include "types/market_records.hpp"
#include "types/venue.hpp"

namespace kestrune::adapters {

// The members a venue's settlement rows name their fields by; an empty mark key leaves the mark at 0.
struct FundingRowKeys {
  std::string_view ts;
  std::string_view rate;
  std::string_view mark;
};

// One point per row, oldest first (equal times in row order): the settlement time and rate, the mark when
// the venue gives one, no prediction, no next time and the eight-hour interval of these venues.
std::vector<types::FundingPoint> funding_rows(const boost::json::array& rows, const FundingRowKeys& keys,
                                              types::VenueId venue, const std::string& symbol);

}  // namespace kestrune::adapters
