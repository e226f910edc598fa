// The warm-up of a newly added symbol, started by Hub::add_symbol while live trades already flow in: the
// metadata of every venue and market that lists it, the replay of its stored trades (then the resume jobs
// and, after the gate's release, the gap heal), and the seed of recent Binance trades when nothing is stored.
// One-shot tasks owned by the hub; none is cancelled when the symbol is removed again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace kestrune::hub {

class Hub;
struct SymbolState;

inline constexpr std::size_t replay_batch_trades = 20000;
// The gap heal of a new symbol looks back six hours; the seed fetches the last 30 minutes.
inline constexpr std::int64_t heal_window_ms = 21600000;
inline constexpr std::int64_t seed_window_ms = 1800000;

boost::asio::awaitable<void> gather_source_metas(std::shared_ptr<Hub> hub, std::string symbol);
// Runs the store read on the blocking pool, each batch under one lock of the symbol's state.
boost::asio::awaitable<void> replay_stored_trades(std::shared_ptr<Hub> hub, std::string symbol, std::int64_t since,
                                                  std::shared_ptr<SymbolState> state);
boost::asio::awaitable<void> seed_recent_trades(std::shared_ptr<Hub> hub, std::string symbol);
boost::asio::awaitable<void> heal_after_gate(std::shared_ptr<Hub> hub, std::string symbol);

// 1.25s, 850ms, 12µs, 3ns: the largest unit in which the value is at least 1.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace kestrune::hub
