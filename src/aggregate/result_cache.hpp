// Answers about closed bars, kept while the history epoch stands still: the footprint signal reader holds one.
// Keys begin with the symbol and "|".
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::aggregate {

// Oldest first, at most 64. A lookup hits only an entry of the same key and epoch. Safe to share between threads.
template <class Value>
class EpochCache {
 public:
  static constexpr std::size_t capacity = 64;

  std::optional<Value> find(std::string_view key, std::uint64_t epoch) const {
    const std::scoped_lock lock(mutex_);
    for (const auto& entry : entries_) {
      if (entry.key == key && entry.epoch == epoch) {
        return entry.value;
      }
    }
    return std::nullopt;
  }

  // Replaces any entry of the same key, whatever its epoch, then drops the oldest beyond capacity.
  void store(std::string key, std::uint64_t epoch, Value value) {
    const std::scoped_lock lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; });
    entries_.push_back(Entry{std::move(key), epoch, std::move(value)});
    while (entries_.size() > capacity) {
      entries_.pop_front();
    }
  }

  // Drops the answers of a symbol leaving the watchlist.
  void remove_symbol(std::string_view symbol) {
    const std::scoped_lock lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) {
      return entry.key.size() > symbol.size() && entry.key.starts_with(symbol) && entry.key[symbol.size()] == '|';
    });
  }

  std::size_t size() const {
    const std::scoped_lock lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::string key;
    std::uint64_t epoch = 0;
    Value value;
  };

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

}  // namespace kestrune::aggregate
