// DefiLlama's emissions dataset into calendar events: cliff unlocks only, each with the recipients that receive
// a positive amount. Gradual vesting is not read. Also the display names of DefiLlama's categories.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "unlocks/unlock_records.hpp"

namespace kestrune::unlocks {

// Events with ts in [from_ms, to_ms], sorted by ts (stable). A document of another shape gives fewer events or
// none; every number stored is finite.
std::vector<Event> parse_emissions(const boost::json::value& document, std::int64_t from_ms, std::int64_t to_ms);

// An allocation with a finite amount above 0; recipient and category as given, empty when not texts.
std::optional<Alloc> parse_unlock_allocation(const boost::json::value& value);

// "Rewards" for "farming" and the like, by exact match; the empty text for any other key.
std::string_view category_label(std::string_view category);

}  // namespace kestrune::unlocks
