// The time of a row of Binance's "/futures/data/" series (long/short ratios, open-interest history, taker
// ratio): the service sends "timestamp" as a JSON integer, its documentation as a numeric text. Both read; a row
// whose time is anything else is skipped by every reader of these rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::adapters {

// "timestamp" of an object: a JSON integer within the signed 64-bit range, or a text of decimal digits only
// within that range; anything else none.
std::optional<std::int64_t> futures_data_time(const boost::json::value& row);
// The same rule for a "timestamp" sent as text.
std::optional<std::int64_t> futures_data_time_text(std::string_view text);

// The rows of an answer whose time reads, in answer order; an answer that is no list has none.
std::vector<const boost::json::value*> futures_data_rows(const boost::json::value& answer);

}  // namespace kestrune::adapters
