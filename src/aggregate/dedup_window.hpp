// The keys of one source's most recent trades, so that a trade delivered twice (stream and REST overlap,
// reconnect replays) is counted once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "aggregate/flat_table.hpp"

namespace kestrune::aggregate {

inline constexpr std::size_t dedup_window_keys = 200000;

// A fixed ring of keys in arrival order, and the same keys held in one of two places: a bitmap of the id_span
// keys up to the top (the highest id seen, as long as ids rise by less than id_span), and a flat set of every
// other key, which keeps a key the bitmap's range reaches after it came. Most keys of a source are rising trade ids, so nearly every probe touches one bitmap word near the
// top; keys far from it (hashed keys of venues without ids, old replays) go to the set, which grows only as they
// come. Key 0 is never a trade key (ids are non-zero, hashed keys are odd).
class DedupWindow {
 public:
  DedupWindow();

  // True when key is new; it is then remembered, and the oldest key is forgotten once the window is full.
  bool remember(std::uint64_t key);

  std::size_t size() const { return in_bits_ + set_.size(); }

 private:
  struct NoValue {};

  // About 21 times the window, so that a window of ids up to 20 apart (a venue numbering the trades of all its
  // markets together) still fits; 512 KB, of which a rising source touches two cache lines at a time.
  static constexpr std::uint64_t id_span = std::uint64_t{1} << 22;

  // Whether key falls in the bitmap's keys (top_ - id_span, top_], counted modulo 2^64.
  bool in_bits(std::uint64_t key) const { return top_ - key < id_span; }
  void raise_top(std::uint64_t top);
  // Moves the keys of the set bits of held, bit 0 standing for first_key, from the bitmap to the set.
  void spill(std::uint64_t held, std::uint64_t first_key);
  void forget(std::uint64_t key);

  std::vector<std::uint64_t> ring_;
  std::size_t oldest_ = 0;  // slot of the oldest key once the ring is full
  std::vector<std::uint64_t> bits_;  // bit key % id_span, for the keys in_bits
  std::uint64_t top_ = 0;
  std::size_t in_bits_ = 0;
  FlatTable<NoValue, 0, RunHome> set_;
};

}  // namespace kestrune::aggregate
