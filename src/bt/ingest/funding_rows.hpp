// Binance's funding settlements read into the replay database's rows: {"fundingTime": integer ms,
// "fundingRate": decimal text}, other members ignored. A page is read whole or not at all.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "bt/db/series.hpp"

namespace kestrune::bt {

// "bad fundingTime" unless an object whose "fundingTime" is a JSON integer within the signed 64-bit range;
// "bad rate" unless its "fundingRate" is a text; "cannot parse float from empty string" or "invalid float
// literal" for a text that is no decimal number.
std::expected<db::FundingSettlement, std::string> parse_funding_row(const boost::json::value& element);

// The settlements in answer order, or the first bad element's error.
std::expected<std::vector<db::FundingSettlement>, std::string> collect_funding_rows(
    std::span<const boost::json::value> elements);

}  // namespace kestrune::bt
