// The trainer's Binance client against the Binance history fake on virtual time: the network runs for real,
// the client's waits pass only when the rig moves the clock, and each request is noted at the virtual time it
// left. The clock moves only while every call still running is parked (asleep, or in line for a permit or the
// statistics lock), so no request in flight can be noted late.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "adapters/binance/binance_klines.hpp"
#include "bt/binance/binance_client.hpp"
#include "fakes/binance_history_fake.hpp"
#include "net/runtime/task.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::bt::testing {

inline constexpr std::int64_t rig_start_ms = 1'700'002'800'000;

// A klines page of the fake's history, its address built as the program builds it.
inline std::string klines_url(std::string_view symbol = "BTCUSDT", std::int64_t rows = 10) {
  return adapters::binance_klines_url({.symbol = symbol,
                                       .interval = "1m",
                                       .window = {.start_ms = rig_start_ms - rows * 60'000, .limit = rows}});
}

// One call in flight: its answer once it has ended, and the virtual time it ended at.
struct Call {
  std::optional<BinanceAnswer> answer;
  net::Duration ended{};
  std::optional<net::JoinHandle<void>> task;
  bool done() const { return answer.has_value(); }
};

inline boost::asio::awaitable<BinanceAnswer> as_answer(
    boost::asio::awaitable<std::expected<boost::json::value, std::string>> call) {
  auto value = co_await std::move(call);
  if (!value) {
    co_return std::unexpected(std::move(value.error()));
  }
  co_return std::optional(std::move(*value));
}

struct BinanceRig : kestrune::testing::VirtualRuntime {
  BinanceRig() : VirtualRuntime(rig_start_ms) {}
  ~BinanceRig() {
    for (auto& call : calls) {
      call->task->abort();
    }
    // In-flight requests end here, before the runtime they complete on goes.
    for (auto& made : clients) {
      made.http->stop();
    }
  }

  BinanceClient new_client() {
    clients.push_back(binance_http_client().value());
    return clients.back();
  }

  // Starts binance_get (or binance_get_json) on `on`; the call runs as the rig waits or moves the clock.
  Call& start(BinanceClient on, std::string url, bool missing_ok, bool as_json = false) {
    auto& call = *calls.emplace_back(std::make_unique<Call>());
    auto body = as_json ? as_answer(binance_get_json(std::move(on), std::move(url)))
                        : binance_get(std::move(on), std::move(url), missing_ok);
    call.task.emplace(net::spawn(executor(), keep(std::move(body), call, *this)));
    return call;
  }

  // Runs every call to its end, moving the clock by `step` while all are parked; the times are those at which
  // the fake saw each request, counted from the rig's start.
  std::vector<net::Duration> run_out(net::Duration step = std::chrono::seconds(1)) {
    std::vector<net::Duration> sent;
    for (;;) {
      EXPECT_TRUE(wait_for([&] { return all_done() || all_parked(); })) << "a call neither ended nor parked";
      for (auto count = fake.server().requests().size(); sent.size() < count;) {
        sent.push_back(elapsed());
      }
      if (all_done() || ::testing::Test::HasFailure()) {
        return sent;
      }
      advance(step, step);
    }
  }

  net::Duration elapsed() { return clock().now() - start_time; }

  bool all_done() const {
    for (const auto& call : calls) {
      if (!call->done()) {
        return false;
      }
    }
    return true;
  }

  bool all_parked() {
    std::size_t running = 0;
    for (const auto& call : calls) {
      running += call->done() ? 0 : 1;
    }
    std::size_t parked = clock().sleepers();
    for (const auto& made : clients) {
      parked += made.permits.waiting() + made.futures_data_next->lock.waiting();
    }
    return parked >= running;
  }

  fakes::BinanceHistoryFake fake{rig_start_ms - 86'400'000, rig_start_ms};
  std::vector<BinanceClient> clients;
  BinanceClient client = new_client();
  std::vector<std::unique_ptr<Call>> calls;
  net::SteadyTime start_time = clock().now();

private:
  static boost::asio::awaitable<void> keep(boost::asio::awaitable<BinanceAnswer> body, Call& call, BinanceRig& rig) {
    auto answer = co_await std::move(body);
    call.ended = rig.elapsed();
    call.answer = std::move(answer);
  }
};

}  // namespace kestrune::bt::testing
