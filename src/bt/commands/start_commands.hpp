// The three ways a replay session starts: a random coin and time of a universe, a coin and time the trader
// names, or an unused prepared case of the pack. Each ends in create_session and answers its SessionInfo.
// The bodies wait for downloads holding no lock; the connection is locked only around each read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "bt/sim/plan.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

inline constexpr double default_min_volume = 5'000'000;
inline constexpr int random_start_attempts = 60;
// Times past ±2^53 ms are far outside any history and would overflow the bar arithmetic.
inline constexpr std::int64_t max_start_ms = 9'007'199'254'740'992;

struct StartRandomArgs {
  std::string mode;  // "majors" or "shitcoins"
  sim::Tf tf = sim::Tf::h1;
  std::int64_t history_bars = 0;
  bool blind = false;
  std::optional<double> min_volume;                 // shitcoins: 5 000 000 when absent
  std::optional<std::vector<std::string>> required;  // shitcoins: "ls", "oi", "taker", "mcap"
};

struct StartSessionArgs {
  std::string mode;
  std::string symbol;
  std::int64_t start_ms = 0;
  sim::Tf tf = sim::Tf::h1;
  std::int64_t history_bars = 0;
  bool blind = false;
};

struct StartPackArgs {
  std::string mode;
  sim::Tf tf = sim::Tf::h1;
  std::int64_t history_bars = 0;
  bool blind = false;
};

using StartReply = boost::asio::awaitable<std::expected<SessionInfo, std::string>>;

StartReply bt_start_random(std::shared_ptr<AppState> state, StartRandomArgs args);
StartReply bt_start_session(std::shared_ptr<AppState> state, StartSessionArgs args);
// A case whose creation fails is released again; one taken by a cancelled start stays used.
StartReply bt_start_pack_case(std::shared_ptr<AppState> state, StartPackArgs args);

}  // namespace kestrune::bt
