// Numbers between exchange texts and read-out texts with the semantics of the page's own script: a number is
// read as parseFloat reads it and written as toFixed writes it, so the back end's figures match the page's.
// Pure functions: no locale, no global state, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::tools {

// The longest number at the start of the text after leading Unicode White_Space: an optional sign, then
// "Infinity" or digits with at most one point and an optional exponent. NaN when no number starts the text;
// too large a number is an infinity, too small a one zero.
double js_parse_float(std::string_view text);

// x with n decimals, rounded half up on the float's exact value (1.005 gives "1.00"); never an exponent, so
// 1e21 is written in full. NaN and the infinities are "NaN", "Infinity" and "-Infinity". n is kept to 0…100.
std::string to_fixed_text(double x, int decimals);

// The writers below answer "N/A" for an absent or NaN value.

// "+" for zero and above, then the value with n decimals and "%": "+0.0100%", "-1.23%".
std::string signed_pct_text(std::optional<double> value, int decimals);
// Dollars in B, M or K by magnitude, the sign after the "$": "$1.2K", "$-1.50M", "$999.00".
std::string compact_usd_text(std::optional<double> value);
// Two decimals and "x": "2.00x".
std::string ratio_x_text(std::optional<double> value);
// A price: from 1 up with four decimals less their trailing zeros and thousands grouped ("$65,432.1"); below
// 1 and for negative values with four significant digits ("$0.01235", "$-5.500").
std::string price_text(std::optional<double> value);

}  // namespace kestrune::tools
