// What the periodic heal keeps between its ticks: whether a tick is running, where the next tick starts in the
// watchlist, and the stored-trade gaps found empty, which later ticks skip while they are recent. Lock-free but
// for the tried gaps, whose lock is held for one short section and never across a wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hub/locked.hpp"
#include "hub/tried_gaps.hpp"

namespace kestrune::hub {

class HealState {
public:
  // True, marking a tick as running, when none was; the tick calls finish() whichever way it ends.
  bool try_start() { return !running_.exchange(true); }
  void finish() { running_.store(false); }

  // Where this tick starts among `count` watched symbols (count above 0): one further than the last tick.
  std::size_t next_start(std::size_t count) { return cursor_.fetch_add(1) % count; }
  // How many ticks have taken a start so far.
  std::uint64_t rotation() const { return cursor_.load(); }

  // Drops the tried gaps that ended before `cutoff`.
  void prune_tried(std::int64_t cutoff);
  // Takes the tried gaps out for a source's heal; it hands them back, with its own empty gaps, through
  // keep_tried. A tick that ends in between loses nothing but the chance to skip them.
  TriedGaps take_tried();
  void keep_tried(TriedGaps gaps);
  std::size_t tried_count() const;

private:
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> cursor_{0};
  Locked<TriedGaps> tried_;
};

}  // namespace kestrune::hub
