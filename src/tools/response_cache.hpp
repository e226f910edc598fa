// The tool jobs' answers in memory: kept answers by URL with their expiry, and the fetch of each URL in
// progress. Two mutexes, never held together nor across a wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json/value.hpp>

#include "tools/fetch_cell.hpp"
#include "types/tradfi.hpp"

namespace kestrune::tools {

class ResponseCache {
public:
  // Bounds the memory of the cache; pruning scans only when an insert meets a full store.
  static constexpr std::size_t max_entries = 6000;

  // A copy of the answer kept for url when now_ms lies before its expiry.
  std::optional<boost::json::value> lookup(std::string_view url, std::int64_t now_ms) const;
  // Keeps the answer until expires_ms; a full store first drops what expired by now_ms and keeps nothing when
  // it is still full.
  void store(const std::string& url, std::int64_t now_ms, std::int64_t expires_ms, const boost::json::value& value);
  std::size_t size() const;

  // The fetch in progress for url, or a new empty one.
  std::shared_ptr<FetchCell> cell(const std::string& url);
  // Forgets url's fetch when it is still this cell, so a later lookup starts a new one.
  void release(const std::string& url, const std::shared_ptr<FetchCell>& cell);
  std::size_t in_flight() const;
  // Lookups parked on url's fetch in progress now: lets a test wait until they wait.
  std::size_t waiting(std::string_view url) const;

private:
  struct Entry {
    std::int64_t expires_ms = 0;
    boost::json::value value;
  };
  template <typename T>
  using ByUrl = std::unordered_map<std::string, T, types::TextHash, std::equal_to<>>;

  mutable std::mutex entries_mutex_;
  ByUrl<Entry> entries_;  // under entries_mutex_
  mutable std::mutex in_flight_mutex_;
  ByUrl<std::shared_ptr<FetchCell>> in_flight_;  // under in_flight_mutex_
};

}  // namespace kestrune::tools
