// Lenient readers of exchange answers: a missing or malformed member reads as 0 and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::readers {

// A number as its value (integers converted); a string parsed as a decimal float ("+" allowed, the whole text
// must parse, 0 when it does not); anything else 0.
double json_f64(const boost::json::value& value);

// A signed integer as is; an unsigned one above the signed maximum gives that maximum; a float truncated toward
// zero with saturation (NaN gives 0); a string of an optional sign and decimal digits within range, else 0;
// anything else 0.
std::int64_t json_i64(const boost::json::value& value);

// A time sent as a float (123.9 or "123.9"): json_f64 truncated toward zero, saturating, NaN giving 0.
std::int64_t json_time_from_f64(const boost::json::value& value);

// Taker side of the venues that write it in words: exactly "buy" gives 0, "sell" 1; anything else none.
std::optional<std::uint8_t> buy_sell_side(const boost::json::value& value);

// The same on member `key` of an object; a missing member or a value that is no object reads as missing.
double json_f64(const boost::json::value& object, std::string_view key);
std::int64_t json_i64(const boost::json::value& object, std::string_view key);
std::int64_t json_time_from_f64(const boost::json::value& object, std::string_view key);
std::optional<std::uint8_t> buy_sell_side(const boost::json::value& object, std::string_view key);

// Decimal integer text, the whole text or nothing: an optional "+" or "-", then digits within the signed range.
std::optional<std::int64_t> decimal_i64(std::string_view text);
// The same, 0 when the text does not read.
std::int64_t parse_decimal_i64(std::string_view text);

// Decimal float text, the whole text or nothing: "1.5", "-2e3", "+7", "inf", "NaN".
std::optional<double> parse_decimal_f64(std::string_view text);

}  // namespace kestrune::readers
