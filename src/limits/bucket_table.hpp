// The ten request budgets: one per venue, in venue order, plus "external" and "tools".
#pragma once

#include "limits/bucket.hpp"

#include <array>

namespace kestrune::limits {

// Binance alone reports its per-minute weight; the other venues are paced by tokens only.
inline constexpr std::array<BucketSpec, 8> venue_bucket_specs{{
    {"binance", 600, 30, 1800, true},
    {"bybit", 16, 8, 0, true},
    {"okx", 16, 8, 0, true},
    {"bitget", 16, 8, 0, true},
    {"gate", 16, 8, 0, true},
    {"mexc", 10, 4, 0, true},
    {"htx", 10, 4, 0, true},
    {"kucoin", 16, 8, 0, true},
}};

// CoinGecko's public API allows a few requests per minute.
inline constexpr BucketSpec external_bucket_spec{"external", 5, 0.4, 0, false};
// Shared by every guarded fetch of a Binance URL, before the Binance bucket itself.
inline constexpr BucketSpec tools_bucket_spec{"tools", 120, 30, 0, false};

}  // namespace kestrune::limits
