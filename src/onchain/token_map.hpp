// The token universe's pure part: CoinGecko's market rows, the futures rows of the board, the mapping of each
// Binance USDT perpetual to its coin's contracts (the largest coin of the ticker, only when its price agrees with
// Binance's, never a stablecoin) and the refresh of the mapped tokens' market data.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>

#include "onchain/onchain_token.hpp"

namespace kestrune::feeds {
class MarketFeed;
}

namespace kestrune::onchain {

struct MarketRow {
  std::string symbol;  // upper case
  double market_cap = 0;
  double total_volume = 0;
  double current_price = 0;
  bool operator==(const MarketRow&) const = default;
};
// CoinGecko coin id -> row.
using MarketTable = std::unordered_map<std::string, MarketRow>;

// The rows of one markets page, those it cannot read left out; a later id replaces an earlier one, a number
// CoinGecko does not know is 0.
void add_market_page(MarketTable& table, const boost::json::value& page);

struct FuturesRow {
  std::string base;  // the symbol without its final "USDT"
  std::string symbol;
  double price = 0;
};
// The board's USDT perpetuals that are not TradFi, copied under its lock.
std::vector<FuturesRow> futures_rows(feeds::MarketFeed& market);

// Tokens with decimals 0; each skip for a price that disagrees is logged.
TokenTable map_tokens(const boost::json::value& coin_list, const MarketTable& markets,
                      const std::vector<FuturesRow>& futures);

// Market data of the mapped tokens from the rows of their tickers, where the prices agree; no token is added or
// removed.
void refresh_market_data(TokenTable& table, const MarketTable& markets);

}  // namespace kestrune::onchain
