// Lenient readers of exchange answers: a missing or malformed member reads as 0 and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::types {

// A number as its value (integers converted); a string parsed as a decimal float ("+" allowed, the whole text
// must parse, 0 when it does not); anything else 0.
double json_f64(const boost::json::value& value);

// A signed integer as is; an unsigned one above the signed maximum gives that maximum; a float truncated toward
// zero with saturation (NaN gives 0); a string of an optional sign and decimal digits within range, else 0;
// anything else 0.
std::int64_t json_i64(const boost::json::value& value);

// The same on member `key` of an object; a missing member or a value that is no object gives 0.
double json_f64(const boost::json::value& object, std::string_view key);
std::int64_t json_i64(const boost::json::value& object, std::string_view key);

// Decimal float text, the whole text or nothing: "1.5", "-2e3", "+7", "inf", "NaN".
std::optional<double> parse_decimal_f64(std::string_view text);

}  // namespace kestrune::types
