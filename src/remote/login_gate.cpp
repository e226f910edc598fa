/*
 * Counts waiting logins and refusals per peer under one mutex. A login takes a place with enter
 * and returns it with leave; refused and accepted record its outcome without touching the places.
 * The total must equal the sum of the peers' waiting counts, so both change together.
 */
#include "remote/login_gate.hpp"

#include <algorithm>
#include <limits>

namespace kestrune::remote {

bool LoginGate::enter(std::string_view peer, net::SteadyTime now) {
  const std::lock_guard lock(mutex_);
  // Runs before the lookup, so an idle peer's old refusals are gone when it returns, and no
  // reference into the table is held during the erase.
  forget_idle(now);
  if (waiting_ >= limits_.waiting) {
    // Leaves before the peer is entered, so a full gate does not grow the table.
    return false;
  }
  auto& entry = peers_[std::string(peer)];
  entry.last_seen = now;
  if (entry.waiting >= limits_.waiting_per_peer) {
    return false;
  }
  ++entry.waiting;
  ++waiting_;
  return true;
}

void LoginGate::leave(std::string_view peer) {
  const std::lock_guard lock(mutex_);
  const auto found = peers_.find(std::string(peer));
  // The counts are unsigned: a leave without a place must not wrap them below zero.
  if (found != peers_.end() && found->second.waiting > 0) {
    --found->second.waiting;
    --waiting_;
  }
}

int LoginGate::refused(std::string_view peer, net::SteadyTime now) {
  const std::lock_guard lock(mutex_);
  auto& entry = peers_[std::string(peer)];
  entry.last_seen = now;
  // Lowered before adding, so the count stays at the int maximum instead of overflowing.
  entry.refusals = std::min(entry.refusals, std::numeric_limits<int>::max() - 1) + 1;
  return entry.refusals;
}

void LoginGate::accepted(std::string_view peer) {
  const std::lock_guard lock(mutex_);
  if (const auto found = peers_.find(std::string(peer)); found != peers_.end()) {
    found->second.refusals = 0;
  }
}

std::size_t LoginGate::waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_;
}

std::size_t LoginGate::waiting(std::string_view peer) const {
  const std::lock_guard lock(mutex_);
  const auto found = peers_.find(std::string(peer));
  return found == peers_.end() ? 0 : found->second.waiting;
}

// Keeps the table to the peers of the last minutes, however many addresses have knocked.
void LoginGate::forget_idle(net::SteadyTime now) {
  std::erase_if(peers_, [&](const auto& entry) {
    return entry.second.waiting == 0 && now - entry.second.last_seen >= limits_.forget_after;
  });
}

}  // namespace kestrune::remote
