// The sources of a coin analysis on one TLS fake under their real hosts: Binance spot and USD-M futures
// (tickers, premium index, open interest, the latest futures statistics and their histories, funding, hourly
// and daily klines) and CoinGecko's search, markets and the healthy coin's market chart. A route is its path, or its path and "?period=…" or
// "?interval=…" where one path serves several series; each answers its body or fails with its status, and
// counts what it took.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"

namespace kestrune::fakes {

class CoinSourcesFake {
public:
  // Every route answers a healthy coin's document (see the .cpp) until a test says otherwise.
  CoinSourcesFake();
  CoinSourcesFake(const CoinSourcesFake&) = delete;
  CoinSourcesFake& operator=(const CoinSourcesFake&) = delete;

  // Sends the Binance and CoinGecko hosts here; the caller installs it and clears it after.
  net::NetOverrides overrides() const;

  void set(const std::string& route, std::string body);
  // The route answers this status with an error body from now on.
  void fail(const std::string& route, int status = 400);
  // Every route fails.
  void fail_all(int status = 400);
  // Back to the healthy coin, with nothing counted.
  void reset();

  std::size_t count(const std::string& route) const;
  std::size_t total() const;
  // The targets (path and query) of every request taken, in arrival order.
  std::vector<std::string> targets() const;

private:
  FakeReply reply_for(const net::ServerRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> bodies_;
  std::map<std::string, int, std::less<>> failures_;
  std::map<std::string, std::size_t, std::less<>> counts_;
  std::vector<std::string> targets_;
  FakeServer server_;
};

// A kline row list with these closes (element 4) and quote volumes (element 7), an hour apart.
std::string coin_kline_rows(const std::vector<double>& closes, const std::vector<double>& quote_volumes = {});

}  // namespace kestrune::fakes
