// How the trainer reads CoinGecko's search and markets answers into the entries it caches, and the cached
// entries back: the coin of a ticker and a coin's market record.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::bt {

// The coins whose "symbol" equals `ticker` ignoring ASCII case, in the order given.
std::vector<const boost::json::value*> coins_matching_symbol(std::span<const boost::json::value> coins,
                                                             std::string_view ticker);

// The id entry of a search answer: {"id": …} of the first coin matching the ticker, else of the first coin, its
// "id" as given (null when it has none). Fails with "no coins" without a "coins" list and with
// "CoinGecko: no coin match" when the list is empty.
std::expected<boost::json::value, std::string> coin_id_entry(const boost::json::value& answer, std::string_view ticker);
// The id a stored or new entry holds; fails with "CoinGecko: no id" unless it is an object with a text "id".
std::expected<std::string, std::string> coin_id_of(const boost::json::value& entry);

// The first element of a markets answer, whatever it is; fails with "CoinGecko market data unavailable" unless
// the answer is a list with an element.
std::expected<boost::json::value, std::string> first_market(const boost::json::value& answer);

}  // namespace kestrune::bt
