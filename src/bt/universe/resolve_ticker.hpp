// A ticker as the trader types it (" btc ", "BTCUSDT", "shib") turned into the perpetual that carries it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "bt/universe/universe_records.hpp"

namespace kestrune::bt {

// Trimmed and upper-cased, a trailing USDT dropped, then "{}USDT", "1000{}USDT" and "1000000{}USDT" tried in that
// order against the symbols; none when nothing matches.
std::optional<Perp> resolve_ticker(std::span<const Perp> perps, std::string_view ticker);

}  // namespace kestrune::bt
