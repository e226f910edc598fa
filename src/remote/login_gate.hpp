// Who may wait to log in, counted per peer address: a neighbour that opens silent sockets or floods wrong codes
// fills only its own few places, so a browser at another address still logs in at once; and each address's
// refusals since its last login, which make its next refusal wait longer.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/runtime/clock.hpp"

namespace kestrune::remote {

struct LoginLimits {
  std::size_t waiting = 64;          // all peers together
  std::size_t waiting_per_peer = 4;  // a page opens one socket at a time
  // A peer with no login waiting and no refusal for this long is forgotten, its refusals with it.
  net::Duration forget_after = std::chrono::minutes(15);
};

class LoginGate {
public:
  explicit LoginGate(LoginLimits limits = {}) : limits_(limits) {}

  // Takes a place for one login from `peer`; false when that peer or all peers together hold their most.
  // Each true is given back by leave.
  bool enter(std::string_view peer, net::SteadyTime now);
  void leave(std::string_view peer);
  // Counts a refusal of `peer`: the number of its refusals since its last login, this one included.
  int refused(std::string_view peer, net::SteadyTime now);
  // A right code: the peer's refusals are forgotten.
  void accepted(std::string_view peer);

  std::size_t waiting() const;
  std::size_t waiting(std::string_view peer) const;

private:
  struct Peer {
    std::size_t waiting = 0;
    int refusals = 0;
    net::SteadyTime last_seen;
  };
  void forget_idle(net::SteadyTime now);

  LoginLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Peer> peers_;
  std::size_t waiting_ = 0;
};

}  // namespace kestrune::remote
