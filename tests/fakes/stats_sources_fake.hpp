// The outside sources of the statistics panel on one TLS fake under their real hosts: Binance's five reads of
// a symbol, its exchange information, the funding-interval list and the four long/short series (their times in
// both of Binance's forms), and CoinGecko's search and markets. Each
// route answers its scripted body, or fails as told (CoinGecko also as a whole: 429 or 5xx), and counts the
// requests it took, so cache tests can assert that none was made.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"

namespace kestrune::fakes {

enum class StatsRoute {
  futures_ticker,
  premium_index,
  spot_ticker,
  hourly_klines,
  daily_klines,
  exchange_info,
  global_ls,
  top_position_ls,
  top_account_ls,
  taker_ratio,
  funding_info,
  cg_search,
  cg_markets,
};
inline constexpr std::size_t stats_route_count = 13;

enum class CoinGeckoMode { answer, rate_limited, server_error };

class StatsSourcesFake {
public:
  StatsSourcesFake();
  StatsSourcesFake(const StatsSourcesFake&) = delete;
  StatsSourcesFake& operator=(const StatsSourcesFake&) = delete;

  // Sends the Binance and CoinGecko hosts here; the caller installs it and clears it after.
  net::NetOverrides overrides() const;

  // The route answers 200 with this body from now on.
  void set(StatsRoute route, std::string body);
  // The route answers this status (with an error body) from now on.
  void fail(StatsRoute route, int status);
  void coingecko(CoinGeckoMode mode);

  std::size_t count(StatsRoute route) const;
  std::size_t binance_count() const;
  std::size_t coingecko_count() const;
  std::size_t total() const;
  // The query of every request the route took, in order.
  std::vector<std::string> queries(StatsRoute route) const;

private:
  FakeReply reply_for(StatsRoute route, const net::ServerRequest& request);

  mutable std::mutex mutex_;
  std::array<std::string, stats_route_count> bodies_;
  std::array<int, stats_route_count> statuses_{};
  std::array<std::size_t, stats_route_count> counts_{};
  std::array<std::vector<std::string>, stats_route_count> queries_;
  CoinGeckoMode coingecko_mode_ = CoinGeckoMode::answer;
  FakeServer server_;
};

// Rows of a kline list whose closes (element 4) and quote volumes (element 7) are the given texts.
std::string kline_rows(const std::vector<std::string>& closes, const std::vector<std::string>& quote_volumes = {});

}  // namespace kestrune::fakes
