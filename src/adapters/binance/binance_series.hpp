// What the program reads of Binance USD-M outside the venue interface: the exchange information of the market
// list, the recent open-interest history the poller stores, the premium-index klines of the funding curve and
// the long/short ratio pages of the positioning chart. Each is one GET on Binance's budget; rows are read
// leniently (an unreadable value is 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/rest_source.hpp"
#include "adapters/venue.hpp"
#include "types/market_records.hpp"

namespace kestrune::adapters {

// The futures exchange-information document, whose symbols carry the TradFi classes.
VenueCall<boost::json::value> binance_exchange_info(RestSource& rest);

// The last 100 five-minute open-interest points of the symbol.
VenueCall<std::vector<types::OiPoint>> binance_recent_oi_history(RestSource& rest, std::string symbol);

struct PremiumPoint {
  std::int64_t t = 0;
  double premium = 0;
  bool operator==(const PremiumPoint&) const = default;
};
// A page shorter than this is the last one Binance has.
inline constexpr std::size_t binance_premium_full_page = 1000;
// Up to 1500 five-minute premium-index klines ending at end_ms: each one's open time and close. An answer that
// is no list reads as an empty page.
VenueCall<std::vector<PremiumPoint>> binance_premium_page(RestSource& rest, std::string symbol, std::int64_t end_ms);

// The long/short series of the positioning chart.
enum class RatioSeries { global_accounts, top_accounts, top_positions };
struct RatioPoint {
  std::int64_t t = 0;
  double ratio = 0;
  bool operator==(const RatioPoint&) const = default;
};
inline constexpr std::size_t binance_ratio_full_page = 500;
// Up to 500 points of the series at `period` ("5m" … "1d") ending at end_ms, as the answer lists them. An answer
// that is no list is an error.
VenueCall<std::vector<RatioPoint>> binance_ratio_page(RestSource& rest, RatioSeries series, std::string symbol,
                                                      std::string period, std::int64_t end_ms);

}  // namespace kestrune::adapters
