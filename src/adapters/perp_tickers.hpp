// The 24-hour tickers of USDT perpetuals that the market list is built from, one reader per venue that feeds it.
// Each reader is one GET on its venue's budget; values are read leniently (an unreadable one is 0).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "adapters/rest_source.hpp"
#include "adapters/venue.hpp"
#include "types/venue.hpp"

namespace kestrune::adapters {

struct PerpTicker {
  std::string symbol;  // the hub's name, "BTCUSDT"
  double price = 0;
  double change_pct = 0;  // over the last 24 hours
  double volume_usd = 0;  // over the last 24 hours
  std::optional<double> trades;  // the 24-hour trade count, where the venue gives one
  types::VenueId venue{};
  bool operator==(const PerpTicker&) const = default;
};

// Binance USD-M: every USDT perpetual (delivery contracts, whose names hold "_", left out), with its trade count.
VenueCall<std::vector<PerpTicker>> binance_perp_tickers(RestSource& rest);
// Bybit linear: every USDT perpetual.
VenueCall<std::vector<PerpTicker>> bybit_perp_tickers(RestSource& rest);
// OKX swaps: every USDT swap under its hub name ("US100-USDT-SWAP" is US100USDT); the change is the last price
// against the 24-hour open, the volume the base volume at the last price.
VenueCall<std::vector<PerpTicker>> okx_perp_tickers(RestSource& rest);

}  // namespace kestrune::adapters
