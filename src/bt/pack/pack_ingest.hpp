// Everything a replay of one pack case reads, downloaded into the replay database where it is missing: the
// exchange's own bars of five timeframes, the minutes from four days before the start, a Binance coin's funding
// and a Binance small cap's market series. Coverage makes a case drawn again resume where it stopped.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bt/coingecko/coingecko_client.hpp"
#include "bt/ingest/candle_clients.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// CoinGecko cools down for 65 s after a 429; one second more and the next try is past it.
inline constexpr std::int64_t pack_rate_limit_wait_ms = 66'000;
inline constexpr int pack_rate_limit_retries = 3;

struct PackCase {
  std::string mode;    // "majors" or "shitcoins"
  std::string symbol;
  std::string source;  // "binance" or "bitunix"
  std::int64_t onboard_ms = 0;
  std::int64_t start_ms = 0;
  std::int64_t after_ms = 0;  // how long past the start a replay of the case may run
  bool require_market_cap = false;
};

// Every range ends at min(start + after + 3 days, the running minute). The first failure of the bars, the minutes
// or the funding ends the call with its text; of the market series an exchange's failure does, its text
// unchanged, while CoinGecko's are waited out (66 s, three times at most) when they name a rate limit and then
// fail the case with "CoinGecko data unavailable (market cap is required)" only when the market cap is required.
// `db` outlives the call and is locked per step, never across a request.
boost::asio::awaitable<std::expected<void, std::string>> ingest_pack_case(db::LockedConnection& db,
                                                                         CandleClients clients,
                                                                         CoinGeckoClient coingecko, PackCase pack_case,
                                                                         const types::Clock& clock);

}  // namespace kestrune::bt
