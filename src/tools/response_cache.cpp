/*
 * Holds answers by URL until they expire and hands out one shared FetchCell per URL. Answers and
 * cells sit in separate maps, and each method locks just the map it touches. Expired answers stay
 * until a store meets a full map, so size() can count answers that lookup() no longer returns.
 */
#include "tools/response_cache.hpp"

#include <unordered_map>

namespace kestrune::tools {

std::optional<boost::json::value> ResponseCache::lookup(std::string_view url, std::int64_t now_ms) const {
  std::lock_guard lock(entries_mutex_);
  const auto found = entries_.find(url);
  if (found == entries_.end() || now_ms >= found->second.expires_ms) {
    return std::nullopt;
  }
  return found->second.value;
}

void ResponseCache::store(const std::string& url, std::int64_t now_ms, std::int64_t expires_ms,
                          const boost::json::value& value) {
  std::lock_guard lock(entries_mutex_);
  if (entries_.size() >= max_entries) {
    std::erase_if(entries_, [now_ms](const auto& entry) { return entry.second.expires_ms <= now_ms; });
  }
  if (entries_.size() >= max_entries) {
    return;
  }
  entries_.insert_or_assign(url, Entry{.expires_ms = expires_ms, .value = value});
}

std::size_t ResponseCache::size() const {
  std::lock_guard lock(entries_mutex_);
  return entries_.size();
}

std::shared_ptr<FetchCell> ResponseCache::cell(const std::string& url) {
  std::lock_guard lock(in_flight_mutex_);
  // The subscript inserts a null pointer for a new URL; it is filled under the same lock, so no
  // other caller sees it null.
  auto& slot = in_flight_[url];
  if (!slot) {
    slot = std::make_shared<FetchCell>();
  }
  return slot;
}

void ResponseCache::release(const std::string& url, const std::shared_ptr<FetchCell>& cell) {
  std::lock_guard lock(in_flight_mutex_);
  const auto found = in_flight_.find(url);
  // Comparing pointers keeps a late release of an old cell from erasing a newer one under the same
  // URL.
  if (found != in_flight_.end() && found->second == cell) {
    in_flight_.erase(found);
  }
}

std::size_t ResponseCache::in_flight() const {
  std::lock_guard lock(in_flight_mutex_);
  return in_flight_.size();
}

std::size_t ResponseCache::waiting(std::string_view url) const {
  std::shared_ptr<FetchCell> found;
  {
    std::lock_guard lock(in_flight_mutex_);
    const auto entry = in_flight_.find(url);
    if (entry == in_flight_.end()) {
      return 0;
    }
    // The copied pointer keeps the cell alive once the lock is dropped, even if release() erases
    // its slot meanwhile.
    found = entry->second;
  }
  return found->waiting();
}

}  // namespace kestrune::tools
