// Matching a coin record of an outside service by its ticker, whatever case the service writes it in.
#pragma once

#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::types {

// True when the value is an object whose "symbol" is a text equal to `text` ignoring ASCII case (same length,
// only A-Z and a-z folded).
bool symbol_eq_ignore_case(std::string_view text, const boost::json::value& value);

}  // namespace kestrune::types
