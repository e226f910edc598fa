// The texts of the trainer's metrics panel and market snapshot: fixed decimals, four significant digits, signed
// percentages, compact dollars, dollar prices and ratios, in the forms the page's script writes them. Every
// rounding is to the nearest text from the double's exact binary value, an exact half going to the even digit;
// the tool jobs' writers (tools/jsfmt.hpp) round halves up, and the two sets stay apart on purpose.
// Pure functions: no locale, no state, any thread. NaN is "NaN", the infinities "inf" and "-inf".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune::bt {

// Exactly `decimals` decimals (no point for 0), values of any size in full; negative zero reads as zero, while
// a negative value that rounds to zero keeps its sign ("-0.00").
std::string js_to_fixed(double x, std::uint16_t decimals);

// Four significant digits: plain with 3 - e decimals while the rounded value's decimal exponent e lies in
// -6…3, else "1.234e-7" / "1.234e+4". Zero of either sign is "0.000".
std::string js_to_precision4(double x);

// The writers below answer "N/A" for an absent or NaN value.

// "+" for zero and above (negative zero too), the value with `decimals` decimals, then "%".
std::string format_signed_pct(std::optional<double> x, std::uint16_t decimals);
// "$" and the amount in B, M or K by magnitude, the unit chosen before rounding: "$1.23B", "$-2.50M",
// "$1000.0K" for 999,999.
std::string format_compact_usd(std::optional<double> x);
// From 1 up: four decimals less trailing zeros, thousands grouped ("$1,234.5"); below 1: js_to_precision4.
std::string format_usd_price(std::optional<double> x);
// Two decimals and "x".
std::string format_ratio_x(std::optional<double> x);

}  // namespace kestrune::bt
