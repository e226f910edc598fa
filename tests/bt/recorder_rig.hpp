// The snapshot recorder on virtual time against the Binance, Bitunix and CoinGecko fakes: a day's small-cap list
// already cached, every coin listed on both markets with its tickers, premium index and open interest, and the
// recorder's own connection beside the rig's. Time moves only when the rig moves it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bt/recorder/recorder_task.hpp"
#include "bt/universe/universe_records.hpp"
#include "bt/universe_rig.hpp"
#include "net/runtime/task.hpp"

namespace kestrune::bt::testing {

inline std::string recorded_symbol(std::size_t index) { return fmt::format("T{}USDT", index); }

class RecorderRig : public UniverseRig {
public:
  // `coins` small caps T0USDT, T1USDT, …, the first the most traded, each above the default volume floor.
  explicit RecorderRig(std::size_t coins) {
    std::vector<Coin> list;
    std::string futures = "[";
    std::string spot = "[";
    std::string premium = "[";
    for (std::size_t index = 0; index < coins; ++index) {
      const auto symbol = recorded_symbol(index);
      list.push_back({.ticker = symbol.substr(0, symbol.size() - 4), .symbol = symbol, .source = "binance"});
      const auto sep = index == 0 ? "" : ",";
      futures += fmt::format(R"({}{{"symbol":"{}","lastPrice":"2","priceChangePercent":"1","quoteVolume":"{}"}})",
                             sep, symbol, 9e8 - static_cast<double>(index));
      spot += fmt::format(R"({}{{"symbol":"{}","lastPrice":"2","quoteVolume":"5"}})", sep, symbol);
      premium += fmt::format(R"({}{{"symbol":"{}","markPrice":"2","lastFundingRate":"0.0001","indexPrice":"2"}})",
                             sep, symbol);
    }
    store_list(list);
    binance.set_tickers(futures + "]");
    binance.server().on("/api/v3/ticker/24hr", fakes::FakeReply{.body = spot + "]"});
    binance.server().on("/fapi/v1/premiumIndex", fakes::FakeReply{.body = premium + "]"});
    binance.server().on("/fapi/v1/openInterest", fakes::FakeReply{.body = R"({"openInterest":"100"})"});
    // Hourly and daily klines alike: 20 rows whose close and quote volume move.
    std::string klines = "[";
    for (int row = 0; row < 20; ++row) {
      klines += fmt::format(R"({}[{},"2","2","2","{}","1",0,"{}"])", row == 0 ? "" : ",", row, 2 + row % 3 * 0.01,
                            1000 + row);
    }
    for (const auto* path : {"/fapi/v1/klines", "/api/v3/klines"}) {
      binance.server().on(path, fakes::FakeReply{.body = klines + "]"});
    }
  }
  ~RecorderRig() {
    for (auto& task : tasks) {
      task.abort();
    }
  }

  void store_list(const std::vector<Coin>& list) {
    boost::json::object cache{{"date", universe_today}, {"list", to_array(std::span<const Coin>(list))}};
    ASSERT_TRUE(db.step([&](db::Connection& conn) { return db::set_setting(conn, "shitcoins_cache", cache); }));
  }

  RecorderTask task(std::string owner = "app-1") {
    return {.owner = std::move(owner),
            .stop = stop,
            .db = recorder_db,
            .binance = binance_client,
            .bitunix = bitunix_client,
            .coingecko = coingecko_client,
            .events = [this](std::string name, boost::json::value payload) {
              std::lock_guard lock(events_mutex);
              events.emplace_back(std::move(name), std::move(payload));
            },
            .clock = &wall()};
  }

  // The payloads of one event, in the order sent.
  std::vector<boost::json::value> sent_events(std::string_view name) {
    std::lock_guard lock(events_mutex);
    std::vector<boost::json::value> out;
    for (const auto& [event, payload] : events) {
      if (event == name) {
        out.push_back(payload);
      }
    }
    return out;
  }

  // Runs until `done`, moving time by `step` whenever a task sleeps and no Binance or Bitunix request is on its
  // way, so time never passes under a request. The virtual time it took.
  net::Duration run_until(const std::function<bool()>& done, net::Duration step = std::chrono::milliseconds(340),
                          net::Duration limit = std::chrono::hours(3)) {
    const auto started = clock().now();
    const auto quiet = [&] {
      return clock().sleepers() > 0 && binance_client.http->sends_in_flight() == 0 &&
             bitunix_client.http->sends_in_flight() == 0;
    };
    while (!done()) {
      if (clock().now() - started > limit || !wait_for([&] { return done() || quiet(); }, std::chrono::seconds(60))) {
        ADD_FAILURE() << "the recorder neither finished nor slept";
        break;
      }
      if (!done()) {
        advance(step, step);
      }
    }
    return clock().now() - started;
  }

  template <typename T>
  std::shared_ptr<std::optional<T>> start(boost::asio::awaitable<T> call) {
    auto answer = std::make_shared<std::optional<T>>();
    tasks.push_back(net::spawn(executor(), keep_answer(std::move(call), answer)));
    return answer;
  }

  std::size_t coin_requests(std::string_view path) const { return binance.count(path); }

  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<db::LockedConnection> recorder_db = std::make_shared<db::LockedConnection>(open_replay_db(dir));
  CoinGeckoClient coingecko_client = new_coingecko_client();
  std::mutex events_mutex;
  std::vector<std::pair<std::string, boost::json::value>> events;
  std::vector<net::JoinHandle<void>> tasks;
};

}  // namespace kestrune::bt::testing
