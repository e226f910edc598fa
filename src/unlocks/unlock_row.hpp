// One unlock event as a row of the calendar and the coin views: value at today's futures price, share of the
// circulating supply, insiders' share, recipients with their display names, the move since a reference price.
#pragma once

#include <optional>

#include <boost/json/object.hpp>

#include "unlocks/price_match.hpp"
#include "unlocks/unlock_records.hpp"

namespace kestrune::unlocks {

// DefiLlama's page of a protocol's unlocks, the slug percent-encoded as one path segment.
std::string defillama_unlock_url(std::string_view slug);

boost::json::object unlock_event_row(const Event& event, const PriceIndex& prices, std::optional<double> reference);

}  // namespace kestrune::unlocks
