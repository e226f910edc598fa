// The trainer offline over a temporary database of its own holding BTCUSDT's saw-tooth minutes from the origin and
// their 8-hourly funding, both covered, for the benches that time trainer commands on stored data; and the loop
// that runs one command to its reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/value.hpp>

#include "bt/db/candle_store.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/series.hpp"
#include "bt/db/settings.hpp"
#include "bt/offline.hpp"
#include "bt/state/app_state.hpp"
#include "net/runtime/task_executor.hpp"
#include "types/clock.hpp"

namespace kestrune::bt::bench {

inline constexpr std::int64_t minute_ms = 60'000;
inline constexpr std::int64_t origin_ms = 1'699'920'000'000;  // 2023-11-14 00:00 UTC

struct StoredTrainer {
  // `minutes` stored from the origin, their coverage from `covered_from_ms`, and one setting beside them; the
  // clock stands a day after the last minute.
  StoredTrainer(std::string_view name, std::int64_t minutes, std::int64_t covered_from_ms, std::string_view key,
                const boost::json::value& setting)
      : dir(std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()))),
        end_ms(origin_ms + minutes * minute_ms),
        clock(end_ms + 86'400'000) {
    set_offline(true);
    std::filesystem::create_directories(dir);
    auto built = AppState::create({.data_dir = dir, .env_bt_db = (dir / "replay.sqlite").string(), .clock = &clock});
    if (!built) {
      std::abort();
    }
    state = std::move(*built);
    std::vector<Candle> stored;
    for (std::int64_t n = 0; n < minutes; ++n) {
      const double price = 100 + static_cast<double>(n % 50) / 10;
      stored.push_back({.open_time = origin_ms + n * minute_ms, .o = price, .h = price + 0.1, .l = price - 0.15,
                        .c = price, .volume = 12.5, .quote_volume = 1250});
    }
    std::vector<db::FundingSettlement> funding;
    for (auto t = origin_ms; t < end_ms; t += 8 * 60 * minute_ms) {
      funding.push_back({t, 0.0001});
    }
    const bool written = state->db->step([&](db::Connection& conn) {
      return db::store_1m_candles(conn, "BTCUSDT", "binance", stored) &&
             db::add_coverage(conn, "BTCUSDT", "binance", covered_from_ms, end_ms) &&
             db::store_funding_history(conn, "BTCUSDT", funding) &&
             db::add_coverage(conn, "BTCUSDT", "funding", origin_ms, end_ms) && db::set_setting(conn, key, setting);
    });
    if (!written) {
      std::abort();
    }
  }
  ~StoredTrainer() {
    set_offline(false);
    state.reset();
    std::filesystem::remove_all(dir);
  }
  StoredTrainer(const StoredTrainer&) = delete;
  StoredTrainer& operator=(const StoredTrainer&) = delete;

  std::filesystem::path dir;
  std::int64_t end_ms;
  types::ManualClock clock;
  std::shared_ptr<AppState> state;
};

// Runs until the reply is there: background work the command starts is drained by the caller, outside the timing.
template <typename T>
T reply(boost::asio::io_context& context, boost::asio::awaitable<T> body) {
  auto done = boost::asio::co_spawn(net::as_task_executor(context.get_executor()), std::move(body),
                                    boost::asio::use_future);
  context.restart();
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    context.run_one();
  }
  return done.get();
}

}  // namespace kestrune::bt::bench
