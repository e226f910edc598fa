// A session rig whose market is the simulator's scripted day on 2024-05-01: flat at 101 from 05:00, the entry's
// dip at 07:00, the first target's minute at 08:30, the breakeven exit at 09:00, flat at 100 after; every minute
// to the rig's present stored and covered, with funding settlements every eight hours and the exchange's own bars
// counted as downloaded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "bt/db/series.hpp"
#include "bt/session_rig.hpp"
#include "bt/sim/trade.hpp"

namespace kestrune::bt::testing {

inline Candle scripted_bar(std::int64_t t, double o, double h, double l, double c) {
  return {.open_time = t, .o = o, .h = h, .l = l, .c = c, .volume = 1, .quote_volume = 100};
}

inline std::vector<Candle> scripted_day(std::int64_t until) {
  std::vector<Candle> minutes;
  for (auto t = on_day(5); t < until; t += types::minute_ms) {
    const double price = t < on_day(8, 31) ? 101 : t < on_day(9) ? 108 : 100;
    minutes.push_back(scripted_bar(t, price, price, price, price));
  }
  const auto put = [&](Candle bar) {
    if (const auto index = static_cast<std::size_t>((bar.open_time - on_day(5)) / types::minute_ms); index < minutes.size()) {
      minutes[index] = bar;
    }
  };
  put(scripted_bar(on_day(7), 101, 101.5, 99.5, 100.5));
  put(scripted_bar(on_day(8, 30), 101, 110.5, 101, 108));
  put(scripted_bar(on_day(9), 103, 103, 99.9, 100));
  return minutes;
}

inline sim::Plan scripted_plan() {
  return {.side = sim::Side::long_side,
          .entry1 = {.price = 100, .pct = 100},
          .sl = 95,
          .tps = {{.price = 110, .pct = 50}, {.price = 120, .pct = 50}},
          .be_after_tp1 = true};
}

class DecisionsRig : public SessionRig {
public:
  // The scripted minutes up to `until`, covered; funding covered to the present.
  void store_day(std::int64_t until = on_day(72)) {
    const auto minutes = scripted_day(until);
    const std::vector<db::FundingSettlement> funding{{on_day(0), 0.0001}, {on_day(8), 0.0001}, {on_day(16), 0.0001}};
    state->db->step([&](db::Connection& conn) {
      ASSERT_TRUE(db::store_1m_candles(conn, "BTCUSDT", "binance", minutes));
      ASSERT_TRUE(db::add_coverage(conn, "BTCUSDT", "binance", on_day(5), until));
      ASSERT_TRUE(db::add_coverage(conn, "BTCUSDT", "funding", on_day(-240), on_day(72)));
      ASSERT_TRUE(db::store_funding_history(conn, "BTCUSDT", funding));
    });
    cover_native_bars(on_day(-240));
  }
  // The exchange's own bars count as downloaded, so bars are folded from the stored minutes alone.
  void cover_native_bars(std::int64_t from) {
    for (const auto tf : {sim::Tf::m5, sim::Tf::m15, sim::Tf::h1, sim::Tf::h4, sim::Tf::d1}) {
      cover("tf:" + std::to_string(sim::tf_bar_ms(tf)) + ":binance", from, on_day(72));
    }
  }
  // A session started at 05:00 with its cursor moved to `cursor` as stepping would.
  std::uint64_t session_at(std::int64_t cursor, Session extra = {}) {
    const auto id = add_session(on_day(5), std::move(extra));
    const std::lock_guard lock(state->sessions_mutex);
    state->sessions.at(id).cursor_ms = cursor;
    return id;
  }
  // Runs the spawned tasks until `done`, moving the clock a second at a time while they are parked on a client.
  void drive(const std::function<bool()>& done) {
    for (int step = 0; step < 3600 && !done(); ++step) {
      if (!wait_for([&] { return done() || parked(); })) {
        break;
      }
      if (!done()) {
        advance(std::chrono::seconds(1), std::chrono::milliseconds(100));
      }
    }
    ASSERT_TRUE(done());
  }
  template <typename T>
  static T taken(net::JoinHandle<T>& task) {
    std::lock_guard lock(task.state()->mutex);
    auto result = task.state()->take();
    if (!result) {
      throw std::runtime_error(result.error());
    }
    return std::move(*result);
  }
  std::int64_t count(const std::string& sql) {
    return state->db->step([&](db::Connection& conn) { return conn.db().execAndGet(sql).getInt64(); });
  }
  std::string text(const std::string& sql) {
    return state->db->step([&](db::Connection& conn) { return conn.db().execAndGet(sql).getString(); });
  }
  // Every journal insert fails until the trigger is dropped, as a full disk would.
  void fail_journal(bool on) {
    state->db->step([&](db::Connection& conn) {
      conn.db().exec(on ? "CREATE TEMP TRIGGER fail_sessions BEFORE INSERT ON main.sessions BEGIN "
                          "SELECT RAISE(ABORT, 'injected fault'); END"
                        : "DROP TRIGGER fail_sessions");
    });
  }
};

}  // namespace kestrune::bt::testing
