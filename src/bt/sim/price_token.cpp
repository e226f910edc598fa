/*
 * Writes prices into log text as tokens and later replaces them with scaled numbers. Both
 * directions rely on the same opening mark and closing brace.
 */
#include "bt/sim/price_token.hpp"

#include <charconv>

#include <fmt/format.h>

#include "types/display_f64.hpp"

namespace kestrune::bt::sim {
namespace {

constexpr std::string_view token_open = "{p:";

// The digits must be used up completely: "100.5x" parses as a number at first but stops early, so
// it counts as 0.
double token_number(std::string_view digits) {
  double number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc{} && end == digits.data() + digits.size() ? number : 0.0;
}

}  // namespace

std::string price_token(double price) { return "{p:" + types::display_f64(price) + "}"; }

std::string rewrite_price_tokens(std::string_view text, double scale) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    const auto open = text.find(token_open);
    const auto close = open == std::string_view::npos ? open : text.find('}', open + token_open.size());
    if (close == std::string_view::npos) {
      out += text;
      return out;
    }
    out += text.substr(0, open);
    const double value =
        token_number(text.substr(open + token_open.size(), close - open - token_open.size())) * scale;
    // The decimals follow the scaled value: {p:100.5} becomes 50.2500 at scale 0.5 and 0.10050 at
    // scale 0.001.
    fmt::format_to(std::back_inserter(out), "{:.{}f}", value, value >= 1 ? 4 : 5);
    text.remove_prefix(close + 1);
  }
}

}  // namespace kestrune::bt::sim
