// The trainer's cached CoinGecko look-ups: a coin's id by its ticker, kept 30 days, and a coin's market record
// and its year of market chart (only "prices" and "market_caps", null where the answer lacks one), each kept a
// day, as rows of the replay database's cg_cache that the data panel reads back. A row past its age still
// answers whenever no new answer can be had: offline, in a cool-down, on any failure.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "bt/coingecko/coingecko_client.hpp"

namespace kestrune::types {
class Clock;
}  // namespace kestrune::types

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// The cache rows' keys: the id by the ticker in upper case, the market record by the id.
std::string coingecko_id_cache_key(std::string_view ticker);
std::string coingecko_markets_cache_key(std::string_view id);

// `db` and `wall` are the trainer state's and outlive the call; `db` is locked for one cache read or write at a
// time, never while a request is out. Rows are aged by `wall`.
boost::asio::awaitable<std::expected<std::string, std::string>> coingecko_coin_id(CoinGeckoClient client,
                                                                                 db::LockedConnection& db,
                                                                                 const types::Clock& wall,
                                                                                 std::string ticker);
boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_markets(CoinGeckoClient client,
                                                                                        db::LockedConnection& db,
                                                                                        const types::Clock& wall,
                                                                                        std::string id);

boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_market_chart(CoinGeckoClient client,
                                                                                            db::LockedConnection& db,
                                                                                            const types::Clock& wall,
                                                                                            std::string id);

}  // namespace kestrune::bt
