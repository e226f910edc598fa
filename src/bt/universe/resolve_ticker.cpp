/*
 * Builds up to three candidate symbols from a ticker and looks each up by linear search, so the
 * list need not be sorted.
 */
#include "bt/universe/resolve_ticker.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "types/unicode_case.hpp"
#include "types/white_space.hpp"

namespace kestrune::bt {

std::optional<Perp> resolve_ticker(std::span<const Perp> perps, std::string_view ticker) {
  constexpr std::string_view quote = "USDT";
  auto base = types::unicode_upper(types::trim_white_space(ticker));
  if (base.ends_with(quote)) {
    base.resize(base.size() - quote.size());
  }
  // Binance quotes the cheapest coins per thousand or per million.
  constexpr std::array<std::string_view, 3> prefixes{"", "1000", "1000000"};
  // The plain symbol wins over the prefixed ones: "shib" tries SHIBUSDT, then 1000SHIBUSDT. The
  // result is a copy of the entry.
  for (const auto prefix : prefixes) {
    const auto wanted = std::string(prefix) + base + std::string(quote);
    if (const auto found = std::ranges::find(perps, wanted, &Perp::symbol); found != perps.end()) {
      return *found;
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::bt
