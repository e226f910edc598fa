// Answers about closed bars, kept while the history epoch stands still: the footprint signal reader holds one.
// Keys begin with the symbol and "|".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "aggregate/cache_budget.hpp"

namespace kestrune::aggregate {

// The memory a plain value holds; a value with memory of its own declares its cache_bytes beside its type.
template <class Value>
  requires std::is_trivially_copyable_v<Value>
std::size_t cache_bytes(const Value& /*value*/) {
  return sizeof(Value);
}

// At most 64 entries and the budget's bytes (each as cache_bytes(value) counts it, with its key), the least
// recently used dropped first. A lookup hits only an entry of the same key and epoch. Safe to share between
// threads.
template <class Value>
class EpochCache final : public CacheBudget::Member {
 public:
  static constexpr std::size_t capacity = 64;

  // A budget of its own.
  EpochCache() : own_budget_(std::make_unique<CacheBudget>()), budget_(*own_budget_) { budget_.join(*this); }
  // The shared budget outlives the cache.
  explicit EpochCache(CacheBudget& budget) : budget_(budget) { budget_.join(*this); }
  ~EpochCache() {
    for (const auto& entry : entries_) {
      budget_.release(entry.bytes);
    }
  }
  EpochCache(const EpochCache&) = delete;
  EpochCache& operator=(const EpochCache&) = delete;

  std::optional<Value> find(std::string_view key, std::uint64_t epoch) {
    const std::scoped_lock lock(mutex_);
    for (auto& entry : entries_) {
      if (entry.key == key && entry.epoch == epoch) {
        entry.used = budget_.next_use();
        return entry.value;
      }
    }
    return std::nullopt;
  }

  // Replaces any entry of the same key, whatever its epoch, then drops the least recently used beyond capacity
  // and beyond the budget. An answer bigger than the whole budget is not kept.
  void store(std::string key, std::uint64_t epoch, Value value) {
    {
      const std::scoped_lock lock(mutex_);
      std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key && release(entry); });
      const auto bytes = sizeof(Entry) + key.size() + cache_bytes(value);
      if (bytes > budget_.limit()) {
        return;
      }
      entries_.push_back(Entry{std::move(key), epoch, std::move(value), bytes, budget_.next_use()});
      budget_.add(bytes);
      while (entries_.size() > capacity) {
        drop_least_used();
      }
    }
    budget_.trim();
  }

  // Drops the answers of a symbol leaving the watchlist.
  void remove_symbol(std::string_view symbol) {
    const std::scoped_lock lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) {
      return entry.key.size() > symbol.size() && entry.key.starts_with(symbol) && entry.key[symbol.size()] == '|' &&
             release(entry);
    });
  }

  std::size_t size() const {
    const std::scoped_lock lock(mutex_);
    return entries_.size();
  }

  std::size_t bytes() const {
    const std::scoped_lock lock(mutex_);
    std::size_t held = 0;
    for (const auto& entry : entries_) {
      held += entry.bytes;
    }
    return held;
  }

  std::optional<std::uint64_t> oldest_use() const override {
    const std::scoped_lock lock(mutex_);
    const auto oldest = least_used();
    return oldest == entries_.end() ? std::nullopt : std::optional(oldest->used);
  }

  void drop_oldest() override {
    const std::scoped_lock lock(mutex_);
    drop_least_used();
  }

 private:
  struct Entry {
    std::string key;
    std::uint64_t epoch = 0;
    Value value;
    std::size_t bytes = 0;
    std::uint64_t used = 0;  // the budget's stamp of its last use
  };

  // Under mutex_.
  typename std::deque<Entry>::const_iterator least_used() const {
    return std::ranges::min_element(entries_, {}, &Entry::used);
  }
  void drop_least_used() {
    const auto oldest = least_used();
    if (oldest != entries_.end()) {
      release(*oldest);
      entries_.erase(oldest);
    }
  }
  // Answers true, for erase_if.
  bool release(const Entry& entry) {
    budget_.release(entry.bytes);
    return true;
  }

  std::unique_ptr<CacheBudget> own_budget_;
  CacheBudget& budget_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

}  // namespace kestrune::aggregate
