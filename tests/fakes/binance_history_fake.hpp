// Binance's USD-M futures and spot REST history as the analyzer reads it, under the real hosts (reached through
// the connect-to override and the test CA): exchange information with filters, 24-hour tickers, paged klines of
// both markets (minutes, hours and days), the five /futures/data/ series by 5 minutes or hours, funding, mark,
// index and premium-index klines and aggregated trades by time or by id, generated over a span of history the test chooses. Scripted answers (4xx, 5xx, 429 with Retry-After,
// 418, slow or malformed bodies, dropped connections) go out before the generated ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_server.hpp"

namespace kestrune::fakes {

// Two trading USDT perpetuals (BTCUSDT tick "0.10", ETHUSDT tick "0.01") beside a dated contract, a USDC one and
// a halted one.
std::string binance_exchange_info_body();
// A 24-hour ticker per perpetual of the default exchange information, quote volumes as texts.
std::string binance_tickers_body();

// The generated close of minute `t_ms`: a saw tooth between 100 and 104.9, the same for every series.
double binance_fake_close(std::int64_t t_ms);

class BinanceHistoryFake {
public:
  // History exists from from_ms (included) to to_ms (excluded); the overrides are set while the fake lives.
  BinanceHistoryFake(std::int64_t from_ms, std::int64_t to_ms);
  ~BinanceHistoryFake();
  BinanceHistoryFake(const BinanceHistoryFake&) = delete;
  BinanceHistoryFake& operator=(const BinanceHistoryFake&) = delete;

  void set_exchange_info(std::string body);
  void set_tickers(std::string body);
  // Set: every generated answer reports this "x-mbx-used-weight-1m", as Binance does; none: no such header.
  void set_used_weight(std::optional<std::int64_t> used);
  // After `after` more generated answers, the next requests of the path get these answers in order; then the
  // generated ones come back.
  void script(const std::string& path, std::vector<FakeReply> replies, std::size_t after = 0);
  // The next requests of the path that `matches` takes get these answers in order, whatever else arrives
  // between them; then they get the generated ones again. Matched before the ordered scripts.
  void script_matching(const std::string& path, std::function<bool(const net::ServerRequest&)> matches,
                       std::vector<FakeReply> replies);

  // Answers of the path, scripted or generated, wait until release(): a test acts while a download is known to be in
  // flight. held_requests() counts the requests that have waited so far.
  void hold(std::string path);
  void release();
  std::size_t held_requests() const;

  // Requests of the path so far, and their targets (path and query) in arrival order.
  std::size_t count(std::string_view path) const { return server_.request_count(path); }
  std::vector<std::string> targets(std::string_view path) const;
  FakeServer& server() { return server_; }
  const FakeServer& server() const { return server_; }

private:
  void route(std::string path, std::function<FakeReply(const net::ServerRequest&)> generate);

  std::int64_t from_ms_;
  std::int64_t to_ms_;
  FakeServer server_;
  mutable std::mutex mutex_;
  std::string exchange_info_;
  std::string tickers_;
  std::optional<std::int64_t> used_weight_;
  struct Script {
    std::size_t generated_first = 0;
    std::deque<FakeReply> replies;
  };
  std::map<std::string, Script, std::less<>> scripts_;
  struct MatchedScript {
    std::string path;
    std::function<bool(const net::ServerRequest&)> matches;
    std::deque<FakeReply> replies;
  };
  std::vector<MatchedScript> matched_scripts_;
  std::set<std::string, std::less<>> held_;
  std::condition_variable released_;
  std::size_t held_requests_ = 0;
};

}  // namespace kestrune::fakes
