// The token universe's CoinGecko reads through the on-chain client, paced by fixed pauses instead of the
// limiter: the coin list with platforms (kept a day under "onchain_cglist2", compacted) and six pages of
// market data by market cap.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "onchain/rpc_call.hpp"
#include "onchain/token_map.hpp"

namespace kestrune::store {
class Store;
}
namespace kestrune::types {
class Clock;
}

namespace kestrune::onchain {

inline constexpr std::string_view coin_list_key = "onchain_cglist2";
inline constexpr std::string_view old_coin_list_key = "onchain_cglist";
inline constexpr std::int64_t coin_list_max_age_ms = 86400000;
inline constexpr int market_pages = 6;

// The stored list while it is less than a day old (its "list", null when missing); else fetched in up to four
// attempts 30, 60 and 90 s apart and stored; the last attempt's failure when every attempt failed. The store
// must outlive it.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> load_coin_list(RpcLink link,
                                                                                      store::Store& store,
                                                                                      const types::Clock& clock);

// The rows of the pages up to the first that fails (one retry of a 429 after 65 s); each page is followed by
// 15 s. A page whose body is no array adds nothing but does not stop the pages.
boost::asio::awaitable<MarketTable> fetch_market_rows(RpcLink link);

}  // namespace kestrune::onchain
