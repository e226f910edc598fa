/*
 * Holds JSON answers in memory under a byte budget, which may be the cache's own or shared with
 * other members. Every entry carries its size and a use stamp from the budget; the budget finds
 * the least recently used entry through oldest_use and removes it through drop_oldest. Entries and
 * their byte counts change together under the cache's lock, so whatever is added to the budget is
 * later released in the same amount.
 */
#include "hub/json_cache.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "types/checked_math.hpp"

namespace kestrune::hub {

// Recurses through arrays and objects. A three-letter string counts sizeof(value) + 3, while
// numbers, booleans and null count the bare value.
std::size_t json_bytes(const boost::json::value& value) {
  std::size_t bytes = sizeof(boost::json::value);
  if (const auto* text = value.if_string()) {
    bytes += text->size();
  } else if (const auto* array = value.if_array()) {
    for (const auto& element : *array) {
      bytes += json_bytes(element);
    }
  } else if (const auto* object = value.if_object()) {
    for (const auto& member : *object) {
      bytes += sizeof(boost::json::key_value_pair) + member.key().size() + json_bytes(member.value());
    }
  }
  return bytes;
}

// The reference binds to the budget made just before it, which relies on own_budget_ being
// declared ahead of budget_. Joining waits for the body, when entries_ exists.
JsonCache::JsonCache() : own_budget_(std::make_unique<aggregate::CacheBudget>()), budget_(*own_budget_) {
  budget_.join(*this);
}

JsonCache::JsonCache(aggregate::CacheBudget& budget) : budget_(budget) { budget_.join(*this); }

// Gives back what the remaining entries still count, or a shared budget would go on charging for
// them.
JsonCache::~JsonCache() { budget_.release(bytes()); }

std::optional<boost::json::value> JsonCache::fresh(std::string_view key, std::int64_t now_ms,
                                                   std::int64_t max_age_ms) {
  return entries_.with([&](Entries& entries) -> std::optional<boost::json::value> {
    const auto found = entries.find(key);
    // An answer stored at 1000 with a maximum age of 500 is served at 1499 but not at 1500. A
    // stale entry stays in place, since another caller may allow a greater age.
    if (found == entries.end() || types::sat_sub(now_ms, found->second.stored_at) >= max_age_ms) {
      return std::nullopt;
    }
    found->second.used = budget_.next_use();
    return found->second.answer;
  });
}

void JsonCache::store(std::string key, std::int64_t now_ms, boost::json::value answer) {
  const auto bytes = sizeof(Entries::value_type) + key.size() + json_bytes(answer);
  entries_.with([&](Entries& entries) {
    // The old answer goes first, even when the new one proves too big to keep, so an outdated
    // answer is not served in its place.
    if (const auto found = entries.find(key); found != entries.end()) {
      budget_.release(found->second.bytes);
      entries.erase(found);
    }
    if (bytes > budget_.limit()) {
      return;
    }
    entries.emplace(std::move(key), Entry{now_ms, std::move(answer), bytes, budget_.next_use()});
    budget_.add(bytes);
  });
  // Called after the lock is let go: trimming can come back to this cache through drop_oldest,
  // which takes the same lock.
  budget_.trim();
}

std::size_t JsonCache::bytes() const {
  return entries_.with([](const Entries& entries) {
    std::size_t held = 0;
    for (const auto& [key, entry] : entries) {
      held += entry.bytes;
    }
    return held;
  });
}

std::optional<std::uint64_t> JsonCache::oldest_use() const {
  return entries_.with([](const Entries& entries) -> std::optional<std::uint64_t> {
    const auto oldest = std::ranges::min_element(entries, {}, [](const auto& item) { return item.second.used; });
    return oldest == entries.end() ? std::nullopt : std::optional(oldest->second.used);
  });
}

// Searches anew because the entries may have changed since oldest_use was asked; an empty cache is
// left as it is.
void JsonCache::drop_oldest() {
  entries_.with([&](Entries& entries) {
    const auto oldest = std::ranges::min_element(entries, {}, [](const auto& item) { return item.second.used; });
    if (oldest != entries.end()) {
      budget_.release(oldest->second.bytes);
      entries.erase(oldest);
    }
  });
}

}  // namespace kestrune::hub
