// Bitunix's public futures market data under its real host (reached through the connect-to override and the
// test CA): klines of a generated history in Bitunix's object form, paged backward by endTime, and the trading
// pairs. Scripted answers (a status, a body, an envelope code, a dropped connection) go out first, whatever the
// path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_server.hpp"

namespace kestrune::fakes {

// A Bitunix-only USDT coin, one Binance lists too, a coin quoted in USDC and one that only cancels orders.
extern const std::string_view bitunix_fake_pairs;

// One scripted answer; `drop` ends the connection with no answer at all instead.
struct BitunixStep {
  FakeReply reply;
  bool drop = false;
};

// The generated close of bar `t_ms`, the same for every symbol and interval.
double bitunix_fake_close(std::int64_t t_ms);

// One kline; Bitunix writes the prices and the time as numbers, the volumes as texts.
struct BitunixBar {
  std::int64_t time = 0;
  double open = 0, high = 0, low = 0, close = 0;
  double base_volume = 0, quote_volume = 0;
};
// The bar of `step` ms opening at `t`.
using BitunixBars = std::function<BitunixBar(std::int64_t t, std::int64_t step)>;

// Bitunix's envelope {"code":…,"data":…,"msg":…} around `data`, a JSON text.
FakeReply bitunix_envelope(int code, std::string_view msg, std::string_view data);
// The answer to a kline request, as Bitunix pages them: newest first, the page's last bar opening at or before
// endTime, none before from_ms or startTime nor from to_ms on; "Parameter error" without a symbol or a known
// interval.
FakeReply bitunix_kline_page(const net::ServerRequest& request, std::int64_t from_ms, std::int64_t to_ms,
                             const BitunixBars& bars);

class BitunixFake {
public:
  // Bars open from from_ms (included) to to_ms (excluded); the overrides are set while the fake lives.
  BitunixFake(std::int64_t from_ms, std::int64_t to_ms);
  ~BitunixFake();
  BitunixFake(const BitunixFake&) = delete;
  BitunixFake& operator=(const BitunixFake&) = delete;

  // The next requests get these in order, then the generated answers come back.
  void script(std::vector<BitunixStep> steps);

  // Requests the client sent, dropped ones included.
  std::size_t sent() const;
  FakeServer& server() { return server_; }

private:
  FakeReply answer(const net::ServerRequest& request);

  std::int64_t from_ms_;
  std::int64_t to_ms_;
  FakeServer server_;
  mutable std::mutex mutex_;
  std::deque<BitunixStep> steps_;
  std::size_t sent_ = 0;
  std::set<std::string> answered_peers_;
};

}  // namespace kestrune::fakes
