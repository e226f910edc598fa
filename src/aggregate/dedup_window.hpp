// The keys of one source's most recent trades, so that a trade delivered twice (stream and REST overlap,
// reconnect replays) is counted once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "aggregate/flat_table.hpp"

namespace kestrune::aggregate {

inline constexpr std::size_t dedup_window_keys = 200000;

// A fixed ring of keys in arrival order and a flat set of the same keys: about 6 MB per source, whatever the
// number of trades. Key 0 is never a trade key (ids are non-zero, hashed keys are odd).
class DedupWindow {
 public:
  DedupWindow();

  // True when key is new; it is then remembered, and the oldest key is forgotten once the window is full.
  bool remember(std::uint64_t key);

  std::size_t size() const { return set_.size(); }

 private:
  struct NoValue {};

  std::vector<std::uint64_t> ring_;
  std::size_t oldest_ = 0;  // slot of the oldest key once the ring is full
  FlatTable<NoValue, 0, RunHome> set_;
};

}  // namespace kestrune::aggregate
