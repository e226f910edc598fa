// What a recorder task holds for its life: who it is in the lock, the flag that stops it, its own replay
// database connection, the trainer's clients, and where its events go. Copies share every handle.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <boost/json/value.hpp>

#include "bt/binance/binance_client.hpp"
#include "bt/bitunix/bitunix_client.hpp"
#include "bt/coingecko/coingecko_client.hpp"
#include "bt/db/locked_connection.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

struct RecorderTask {
  std::string owner;                        // "app-{pid}"
  std::shared_ptr<std::atomic<bool>> stop;  // set once by the trainer state; only read here
  std::shared_ptr<db::LockedConnection> db;  // a second connection beside the trainer's, locked per operation
  BinanceClient binance;
  BitunixClient bitunix;  // for the small-cap list
  CoinGeckoClient coingecko;
  // To the web view and the remote clients, never as a desktop notification.
  std::function<void(std::string, boost::json::value)> events;
  const types::Clock* clock = &types::system_clock();
};

// "app-{}" with this process's id: the owner that tells instances apart in the lock.
std::string recorder_owner();

// Shared by a cycle's coin steps and side tasks: the heartbeat sets `lost` when another owner has the lock, and
// from then on the cycle winds down as if stopped.
struct CycleStop {
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
  bool now() const { return stop->load() || lost->load(); }
};

}  // namespace kestrune::bt
