// The Bitunix client against BitunixFake on a runtime whose clock moves only when the test moves it: calls run
// as tasks, the network runs for real, and every wait of the client is measured to the millisecond.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bt/bitunix/bitunix_client.hpp"
#include "bt/candles.hpp"
#include "fakes/bitunix_fake.hpp"
#include "net/runtime/task.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::bt {

inline constexpr std::int64_t bitunix_rig_start_ms = 1'767'225'600'000;  // 2026-01-01 00:00 UTC

inline fakes::BitunixStep bitunix_reply(int status, std::string body = "") {
  return {.reply = {.status = status, .body = std::move(body)}};
}
inline fakes::BitunixStep bitunix_drop() { return {.drop = true}; }
inline std::vector<fakes::BitunixStep> repeated(std::size_t count, const fakes::BitunixStep& step) {
  return std::vector<fakes::BitunixStep>(count, step);
}

struct BitunixRig : kestrune::testing::VirtualRuntime {
  BitunixRig()
      : VirtualRuntime(bitunix_rig_start_ms),
        fake(bitunix_rig_start_ms - 300 * minute_ms, bitunix_rig_start_ms),
        client(bitunix_http_client().value()) {}

  net::JoinHandle<BitunixAnswer> get(std::string url) {
    return net::spawn(executor(), bitunix_get(client, std::move(url)));
  }
  net::JoinHandle<BitunixAnswer> get_pairs() { return get(bitunix_trading_pairs_url()); }

  // Runs until the call ends and takes its answer; a task that failed reads as its failure text.
  BitunixAnswer finish(net::JoinHandle<BitunixAnswer>& call) {
    EXPECT_TRUE(wait_for([&] { return call.is_finished(); })) << "the call did not end";
    std::lock_guard lock(call.state()->mutex);
    auto taken = call.state()->take();
    if (!taken) {
      return std::unexpected(taken.error());
    }
    return std::move(*taken);
  }

  // The answer of a call whose last request has gone out: its hold runs out, then the call ends.
  BitunixAnswer answer_after_hold(net::JoinHandle<BitunixAnswer>& call) {
    EXPECT_TRUE(parked()) << "no hold";
    advance(bitunix_answer_hold, bitunix_answer_hold);
    return finish(call);
  }

  // The clock's sleepers are the call's hold or back-off: nothing else of the rig sleeps on it.
  bool parked(std::size_t sleepers = 1) {
    return wait_for([&] { return clock().sleepers() == sleepers; });
  }

  fakes::BitunixFake fake;
  BitunixClient client;
};

}  // namespace kestrune::bt
