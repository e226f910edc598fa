// The trainer's state over a temporary replay database, its clients against the Binance history fake and the
// Bitunix fake at their real hosts, on virtual time whose wall clock is the state's. A command body runs as a
// task; the clock moves only while the body is parked on a client's wait. Events the state sends are kept.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/db/candle_store.hpp"
#include "bt/db/settings.hpp"
#include "bt/state/app_state.hpp"
#include "fakes/binance_history_fake.hpp"
#include "fakes/bitunix_fake.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/task.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::bt::testing {

class TrainerRig : public kestrune::testing::VirtualRuntime {
public:
  // History of both fakes from `listed_ms` to the clock's start.
  TrainerRig(std::int64_t now_ms, std::int64_t listed_ms)
      : VirtualRuntime(now_ms), binance(listed_ms, now_ms), bitunix(listed_ms, now_ms) {
    auto overrides = *net::current_net_overrides();
    overrides.connect_to.merge(binance.server().overrides_for({"fapi.binance.com:443", "api.binance.com:443"}).connect_to);
    overrides.extra_ca_pem += binance.server().ca_pem();
    net::set_net_overrides(std::move(overrides));
    auto built = AppState::create({.data_dir = dir / "data",
                                   .env_bt_db = (dir / "replay.sqlite").string(),
                                   .clock = &wall(),
                                   .events = [this](std::string event, boost::json::value payload) {
                                     events.emplace_back(std::move(event), std::move(payload));
                                   }});
    if (!built) {
      throw std::runtime_error(built.error());
    }
    state = std::move(*built);
  }
  ~TrainerRig() {
    // In-flight requests end here, before the runtime they complete on goes.
    state->binance.http->stop();
    state->binance_candles.http->stop();
    state->bitunix.http->stop();
  }

  // Runs the body to its end, moving the clock a second at a time while it is parked on a client.
  template <typename T>
  T run(boost::asio::awaitable<T> body) {
    auto task = net::spawn(executor(), std::move(body));
    for (int step = 0; step < 3600; ++step) {
      if (!wait_for([&] { return task.is_finished() || parked(); })) {
        break;
      }
      if (task.is_finished()) {
        std::lock_guard lock(task.state()->mutex);
        auto taken = task.state()->take();
        if (!taken) {
          throw std::runtime_error(taken.error());
        }
        return std::move(*taken);
      }
      advance(std::chrono::seconds(1), std::chrono::milliseconds(100));
    }
    task.abort();
    throw std::runtime_error("the body neither ended nor parked");
  }

  bool parked() {
    return clock().sleepers() + state->binance.permits.waiting() + state->binance_candles.permits.waiting() +
               state->bitunix.permits.waiting() >
           0;
  }

  void store(std::string_view key, std::string_view json) {
    ASSERT_TRUE(state->db->step([&](db::Connection& conn) { return db::set_setting(conn, key, boost::json::parse(json)); }));
  }

  kestrune::testing::TempDir dir;
  fakes::BinanceHistoryFake binance;
  fakes::BitunixFake bitunix;
  std::vector<std::pair<std::string, boost::json::value>> events;
  std::shared_ptr<AppState> state;
};

}  // namespace kestrune::bt::testing
