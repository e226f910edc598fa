// The market feed's shared state: the board and the rules in force, each behind its own lock and never held
// together (readers copy the rules and let go before they lock the board), and two flags read without a lock.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

#include "feeds/live_rules.hpp"
#include "feeds/market_board.hpp"

namespace kestrune::feeds {

class MarketFeed {
public:
  explicit MarketFeed(LiveRules rules) : rules_(rules) {}

  // Runs fn(board) under the board lock.
  template <class Fn>
  decltype(auto) with_board(Fn&& fn) {
    std::lock_guard lock(board_mutex_);
    return std::forward<Fn>(fn)(board_);
  }

  LiveRules rules() const {
    std::lock_guard lock(rules_mutex_);
    return rules_;
  }
  void set_rules(const LiveRules& rules) {
    std::lock_guard lock(rules_mutex_);
    rules_ = rules;
  }

  // True from a stream connection's first data message until that connection ends.
  std::atomic<bool> connected{false};
  // Set once the stream's first REST seeding attempt has finished; never cleared.
  std::atomic<bool> seeded{false};

private:
  std::mutex board_mutex_;
  MarketBoard board_;
  mutable std::mutex rules_mutex_;
  LiveRules rules_;
};

}  // namespace kestrune::feeds
