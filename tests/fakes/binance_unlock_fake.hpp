// Binance USD-M's answers to the unlock views on a fake server: daily and 4-hour klines cut from scripted
// candles by startTime and limit, and the funding and the two long/short ratio paths from scripted bodies.
// Every path counts its requests and can be told to fail.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"

namespace kestrune::fakes {

struct FakeCandle {
  std::int64_t open_ms = 0;
  std::string open;  // texts, as Binance writes them
  std::string close;
};

class BinanceUnlockFake {
public:
  // Takes the four paths of the server, which must outlive the fake's use.
  explicit BinanceUnlockFake(FakeServer& server);
  BinanceUnlockFake(const BinanceUnlockFake&) = delete;
  BinanceUnlockFake& operator=(const BinanceUnlockFake&) = delete;

  // Candles of interval "1d" or "4h"; a request gets those opening at or after startTime, at most limit.
  void candles(const std::string& symbol, const std::string& interval, std::vector<FakeCandle> rows);
  // The body of "/fapi/v1/fundingRate" or one of the "/futures/data/" ratio paths.
  void body(const std::string& path, std::string text);
  // The path answers 503 from now on.
  void fail(const std::string& path);

  // Targets (path and query) of the path's requests, in order; "/fapi/v1/klines" counts both intervals.
  std::vector<std::string> targets(const std::string& path) const;
  std::size_t total() const;

private:
  FakeReply answer(const net::ServerRequest& request);
  FakeReply klines(const net::ServerRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<FakeCandle>> candles_;  // "{symbol} {interval}"
  std::map<std::string, std::string> bodies_;
  std::map<std::string, bool> failing_;
  std::map<std::string, std::vector<std::string>> targets_;
};

// Long/short rows [{"timestamp", "longShortRatio"}] of the points; the timestamps of odd rows are numeric texts, as
// Binance's documentation writes them, the others JSON integers, as the service sends them.
std::string long_short_rows(const std::vector<std::pair<std::int64_t, std::string>>& points);

}  // namespace kestrune::fakes
