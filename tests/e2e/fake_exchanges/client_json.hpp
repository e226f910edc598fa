// Reading the JSON a client sends the fakes: subscriptions and pings. Rare and small, so Boost.JSON.
#pragma once

#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::e2e {

// The parsed text; null when it is not JSON.
boost::json::value client_json(std::string_view text);

// The member's text, or empty when the value is no object or the member no string.
std::string_view member_text(const boost::json::value& value, std::string_view key);

}  // namespace kestrune::e2e
