// Prices inside the trade log's texts are tokens, "{p:100.5}", so that the view can show them at the session's
// price scale and a blind session never shows a real price.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::bt::sim {

// "{p:" + the shortest decimal that reads back to the price, without exponent or ".0" + "}".
std::string price_token(double price);

// Each token replaced by its number times `scale`, with four decimals from 1 up, five below; a token whose
// text is no number counts as 0, and an unclosed "{p:" stays as it is.
std::string rewrite_price_tokens(std::string_view text, double scale);

}  // namespace kestrune::bt::sim
