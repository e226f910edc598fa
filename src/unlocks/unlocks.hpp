// The unlock feed's state: the downloaded calendar, the user's entries, the document entries, the download's
// time and status, and the opening prices recorded on past unlock days. Each member has its own lock, held only
// to copy or replace it; where two are held the order is marks, then cached; marks, then manual, then docs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "unlocks/unlock_records.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::store {
class Store;
}

namespace kestrune::unlocks {

inline constexpr std::string_view cache_key = "unlocks_cache";
inline constexpr std::string_view opens_key = "unlocks_opens";
inline constexpr std::string_view manual_key = "unlocks_manual";
inline constexpr std::string_view loading_note = "loading DefiLlama's unlock data";

// "{symbol}:{day start}" to the contract's opening price that day.
using Marks = std::unordered_map<std::string, double>;

struct UnlockStatus {
  bool ok = false;
  std::string note;
  bool operator==(const UnlockStatus&) const = default;
};

class Unlocks {
public:
  Unlocks() = default;
  Unlocks(std::vector<Event> cached, std::int64_t updated_ms, std::vector<Manual> manual, Marks marks,
          std::vector<DocUnlock> docs = {});

  // From the store: the cache ("ver" other than 2 keeps its events but counts as never fetched), the marks and
  // the manual entries; anything absent or unreadable is empty. Document entries come from the finder later.
  static std::shared_ptr<Unlocks> load(store::Store& store);

  // Cached, then manual, then document events, stably sorted by ts.
  std::vector<Event> merged_events() const;
  std::set<std::string> event_coins() const;

  // Replaces the document entries, then emits "unlocks" so the page asks for the calendar again.
  void set_doc_events(const feeds::FeedHub& hub, std::vector<DocUnlock> entries);

  std::vector<Event> cached() const;
  void set_cached(std::vector<Event> events);
  std::int64_t updated() const;
  void set_updated(std::int64_t updated_ms);
  UnlockStatus status() const;
  void set_status(UnlockStatus status);

  // Runs fn(marks) under the marks lock.
  template <class Fn>
  decltype(auto) with_marks(Fn&& fn) {
    std::lock_guard lock(marks_mutex_);
    return std::forward<Fn>(fn)(marks_);
  }
  Marks marks() const;

private:
  mutable std::mutex cached_mutex_;
  std::vector<Event> cached_;
  mutable std::mutex manual_mutex_;
  std::vector<Manual> manual_;
  mutable std::mutex docs_mutex_;
  std::vector<DocUnlock> docs_;
  mutable std::mutex updated_mutex_;
  std::int64_t updated_ = 0;
  mutable std::mutex status_mutex_;
  UnlockStatus status_;
  mutable std::mutex marks_mutex_;
  Marks marks_;
};

// A user's entry as an event, named, priced and linked from the first downloaded event of its coin.
Event manual_to_event(const Manual& entry, const std::vector<Event>& cached);
std::vector<Event> collect_manual_events(const std::vector<Manual>& entries, const std::vector<Event>& cached);

// The marks as one JSON object text, in the map's order.
std::string write_opening_prices(const Marks& marks);
// The stored marks; anything but an object of numbers is no marks.
Marks read_opening_prices(std::string_view text);

}  // namespace kestrune::unlocks
