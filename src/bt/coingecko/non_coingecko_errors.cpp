/*
 * Filters on the opening bytes alone, so "coingecko down" in lower case stays in the list.
 */
#include "bt/coingecko/non_coingecko_errors.hpp"

namespace kestrune::bt {

std::vector<std::string_view> non_coingecko_errors(std::span<const std::string> texts) {
  std::vector<std::string_view> kept;
  for (const auto& text : texts) {
    if (!text.starts_with("CoinGecko")) {
      kept.emplace_back(text);
    }
  }
  return kept;
}

}  // namespace kestrune::bt
