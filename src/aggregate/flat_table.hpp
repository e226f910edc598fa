// Open-addressing hash table keyed by 64-bit integers: one flat array, linear probing, no node per entry.
// The trade flow keeps millions of small keys (cells, de-duplication keys); node-based maps would cost several
// times the memory and a cache miss per lookup.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrune::aggregate {

// Fibonacci hashing: the top bits of key times 2^64 / golden ratio spread sequential ids evenly.
struct SpreadHome {
  static std::size_t home(std::uint64_t key, int shift) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift);
  }
};

// Runs of eight consecutive keys share one spread home block of eight slots, so a stream of rising ids (trade
// ids of one source) walks the table a cache line at a time instead of missing the cache on every key. Keys
// that are not consecutive spread as with SpreadHome. Tables have at least 16 slots, so a block always fits.
struct RunHome {
  static std::size_t home(std::uint64_t key, int shift) {
    return (SpreadHome::home(key >> 3, shift + 3) << 3) | static_cast<std::size_t>(key & 7);
  }
};

// `empty_key` marks a free slot and must never be inserted. Value is value-initialised on insertion.
template <typename Value, std::uint64_t empty_key, typename Home = SpreadHome>
class FlatTable {
 public:
  explicit FlatTable(std::size_t expected_size = 0) { rehash(capacity_for(expected_size)); }

  std::size_t size() const { return size_; }

  const Value* find(std::uint64_t key) const {
    for (std::size_t slot = home(key);; slot = (slot + 1) & mask()) {
      if (slots_[slot].key == key) {
        return &slots_[slot].value;
      }
      if (slots_[slot].key == empty_key) {
        return nullptr;
      }
    }
  }

  // Starts loading every slot: for a table about to take many lookups while it is out of cache.
  void prefetch_all() const {
    for (std::size_t slot = 0; slot < slots_.size(); slot += slots_per_line) {
      __builtin_prefetch(&slots_[slot]);
    }
  }

  // The value of key and whether it was inserted now.
  std::pair<Value*, bool> insert(std::uint64_t key) {
    if ((size_ + 1) * 4 > slots_.size() * 3) {
      rehash(slots_.size() * 2);
    }
    std::size_t slot = home(key);
    for (; slots_[slot].key != empty_key; slot = (slot + 1) & mask()) {
      if (slots_[slot].key == key) {
        return {&slots_[slot].value, false};
      }
    }
    slots_[slot] = Slot{key, Value{}};
    ++size_;
    return {&slots_[slot].value, true};
  }

  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  bool erase(std::uint64_t key) {
    std::size_t hole = home(key);
    for (; slots_[hole].key != key; hole = (hole + 1) & mask()) {
      if (slots_[hole].key == empty_key) {
        return false;
      }
    }
    for (std::size_t next = (hole + 1) & mask(); slots_[next].key != empty_key; next = (next + 1) & mask()) {
      const std::size_t wanted = home(slots_[next].key);
      // The entry may move into the hole unless its home lies cyclically in (hole, next].
      const bool stays = hole < next ? (wanted > hole && wanted <= next) : (wanted > hole || wanted <= next);
      if (!stays) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole].key = empty_key;
    --size_;
    return true;
  }

  // Every slot, a free one with empty_key: for readers that skip free slots without a branch.
  template <typename Visit>
  void for_each_slot(Visit&& visit) const {
    for (const auto& slot : slots_) {
      visit(slot.key, slot.value);
    }
  }

  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const auto& slot : slots_) {
      if (slot.key != empty_key) {
        visit(slot.key, slot.value);
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t key = empty_key;
    [[no_unique_address]] Value value{};
  };

  static std::size_t capacity_for(std::size_t expected_size) {
    // Load stays at or below three quarters; 16 slots is the smallest table.
    return std::bit_ceil(std::max<std::size_t>(16, expected_size + expected_size / 3 + 1));
  }

  static constexpr std::size_t slots_per_line = std::max<std::size_t>(1, 64 / sizeof(Slot));

  std::size_t mask() const { return slots_.size() - 1; }

  std::size_t home(std::uint64_t key) const { return Home::home(key, shift_); }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    shift_ = 64 - std::countr_zero(capacity);
    size_ = 0;
    for (const auto& slot : old) {
      if (slot.key != empty_key) {
        *insert(slot.key).first = slot.value;
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace kestrune::aggregate
