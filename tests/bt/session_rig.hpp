// A trainer rig holding one session over minutes the test writes itself: every minute stored and covered, so
// stepping and charts read exactly those bars and ask the fakes for nothing unless a test leaves a gap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bt/db/candle_store.hpp"
#include "bt/db/coverage.hpp"
#include "bt/trainer_rig.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt::testing {

// 2024-05-01 00:00 UTC.
inline constexpr std::int64_t session_day_ms = 1'714'521'600'000;
inline constexpr std::int64_t on_day(int hours, int minutes = 0) {
  return session_day_ms + hours * types::hour_ms + minutes * types::minute_ms;
}

// A flat minute at `price`, with a low of its own.
inline Candle flat_minute(std::int64_t open_time, double price, double low) {
  return {.open_time = open_time, .o = price, .h = price, .l = low, .c = price, .volume = 1, .quote_volume = 100};
}

class SessionRig : public TrainerRig {
public:
  SessionRig() : TrainerRig(on_day(72), on_day(-240)) {}

  // Minutes [from, to) at 100 (low 99.5), stored and covered for BTCUSDT on Binance, funding covered too.
  void store_minutes(std::int64_t from, std::int64_t to, std::vector<Candle> exceptions = {}) {
    std::vector<Candle> minutes;
    for (auto t = from; t < to; t += types::minute_ms) {
      minutes.push_back(flat_minute(t, 100 + static_cast<double>((t - from) / types::minute_ms) * 0.01, 99.5));
    }
    for (const auto& exception : exceptions) {
      minutes.at(static_cast<std::size_t>((exception.open_time - from) / types::minute_ms)) = exception;
    }
    state->db->step([&](db::Connection& conn) {
      ASSERT_TRUE(db::store_1m_candles(conn, "BTCUSDT", "binance", minutes));
      ASSERT_TRUE(db::add_coverage(conn, "BTCUSDT", "binance", from, to));
      ASSERT_TRUE(db::add_coverage(conn, "BTCUSDT", "funding", from, to));
    });
  }
  void cover(std::string_view key, std::int64_t from, std::int64_t to) {
    state->db->step([&](db::Connection& conn) { ASSERT_TRUE(db::add_coverage(conn, "BTCUSDT", key, from, to)); });
  }

  // A session on BTCUSDT with its cursor there, stored under the next id.
  std::uint64_t add_session(std::int64_t cursor_ms, Session extra = {}) {
    extra.id = state->next_session_id.fetch_add(1);
    extra.mode = extra.mode.empty() ? "majors" : extra.mode;
    extra.symbol = "BTCUSDT";
    extra.source = "binance";
    extra.onboard_ms = extra.onboard_ms == 0 ? on_day(-240) : extra.onboard_ms;
    extra.start_ms = cursor_ms;
    extra.cursor_ms = cursor_ms;
    const std::lock_guard lock(state->sessions_mutex);
    state->sessions.emplace(extra.id, extra);
    return extra.id;
  }
};

}  // namespace kestrune::bt::testing
