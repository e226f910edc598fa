// How often a busy connection reads its socket. Each socket read that waits costs a wake of a thread, and a
// stream whose frames come one at a time would wake once a frame; read at most once a slot of the pace, it
// takes everything that came meanwhile in one read. Slots are cut from the clock itself, not from each
// connection's reads, so the busy connections of a process wake together at a slot's start, once for all. A
// connection that has not read in the current slot (a quiet one) reads at once, and so does one whose socket
// already holds a backlog: a stream that brings more than a read takes would otherwise be capped at a read a
// slot and fall behind its peer.
#pragma once

#include <cstddef>
#include <optional>

#include "net/runtime/clock.hpp"

namespace kestrune::net {

class ReadPace {
public:
  // A pace of zero reads whenever asked. A socket holding backlog_bytes or more is read at once.
  ReadPace(Duration pace, std::size_t backlog_bytes) : pace_(pace), backlog_bytes_(backlog_bytes) {}

  bool on() const { return pace_ > Duration::zero(); }

  // When the next read may begin: none for now, or the next slot's start when a read already came in now's.
  // `queued_bytes()` tells the bytes the socket holds unread; asked only for a read that would be held, as it
  // costs a system call.
  template <typename QueuedBytes>
  std::optional<SteadyTime> hold_until(SteadyTime now, QueuedBytes queued_bytes) const {
    if (!on() || !last_ || slot_start(now) != slot_start(*last_) || queued_bytes() >= backlog_bytes_) {
      return std::nullopt;
    }
    return slot_start(now) + pace_;
  }

  // A socket read came in at `now`.
  void read_at(SteadyTime now) { last_ = now; }

private:
  SteadyTime slot_start(SteadyTime at) const {
    const auto since = at.time_since_epoch();
    return SteadyTime(since - since % pace_);
  }

  Duration pace_;
  std::size_t backlog_bytes_;
  std::optional<SteadyTime> last_;
};

}  // namespace kestrune::net
