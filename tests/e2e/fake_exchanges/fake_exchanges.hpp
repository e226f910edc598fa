// The eight venues of the program as fakes on 127.0.0.1: one TLS port serves every venue host (told apart
// by the Host header) for REST and WebSocket, with a test CA made at start; a plain-HTTP control port takes
// faults and reports counts. It runs on threads of its own until stopped or destroyed: one for the listeners
// and the control port, and `threads` more, each accepted venue connection on the next of them in turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "net/net_overrides.hpp"
#include "types/venue.hpp"

namespace kestrune::e2e {

struct FakeExchangesOptions {
  std::filesystem::path dir;  // receives ca.pem, net_overrides.json, control_port and streamed_trades.jsonl
  std::int64_t trades = 200;  // per stream
  std::chrono::milliseconds interval{20};
  std::int64_t rate = 0;  // trades per second per stream instead of one per interval; 0: by interval
  std::uint64_t seed = 1;
  std::int64_t bybit_oi_ago_h = 0;  // Bybit's open interest stops this many hours ago; 0: it is live
  bool tool_coins = false;          // Binance futures also lists the tool pages' coins (tool_coins.hpp)
  bool trainer = false;             // the replay trainer's clients get its market (trainer_path.hpp)
  int threads = 0;  // threads sending on the venue connections, each with its own queue; 0: two per CPU allowed
};

class FakeExchanges {
public:
  // Starts serving and writes the files of the folder; fails with the first server or file error.
  static std::expected<std::unique_ptr<FakeExchanges>, std::string> start(FakeExchangesOptions options);
  ~FakeExchanges();
  FakeExchanges(const FakeExchanges&) = delete;
  FakeExchanges& operator=(const FakeExchanges&) = delete;

  std::uint16_t port() const;
  std::uint16_t control_port() const;
  // Every venue host and port sent to port(), trusting the test CA.
  const net::NetOverrides& overrides() const;
  // Blocks until the venue's streams of that market have sent `count` trades in all; false after `limit`.
  bool wait_sent(types::VenueId venue, bool spot, std::int64_t count, std::chrono::milliseconds limit) const;
  // Closes both listeners and every connection, and waits for them; later calls do nothing.
  void stop();

  struct State;

private:
  explicit FakeExchanges(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kestrune::e2e
