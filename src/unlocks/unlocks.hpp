// The unlock feed's state: the downloaded calendar, the user's entries, the document entries, the download's
// time and status, the opening prices recorded on past unlock days, and the views' candle and reply caches.
// Each member has its own lock, held only to copy or replace it; where two or more are held the order is marks,
// cached, manual, docs.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "adapters/binance/binance_unlock_series.hpp"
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
// The coin view shows the last six unlocks, each with its own window of daily candles.
inline constexpr std::size_t kline_windows_per_contract = 6;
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
  // the manual entries; anything absent or unreadable is empty. The document entries are the finder's, from its
  // own stored state.
  static std::shared_ptr<Unlocks> load(store::Store& store, std::vector<DocUnlock> docs = {});

  // Cached, then manual, then document events, stably sorted by ts.
  std::vector<Event> merged_events() const;
  // The merged events of one slug, without copying the rest.
  std::vector<Event> events_of_slug(std::string_view slug) const;
  std::set<std::string> event_coins() const;

  // The user's entries as a JSON array of records, copied under their lock.
  boost::json::value manual_json() const;
  // Reads, checks and tidies the whole list; then stores it, replaces the entries, emits "unlocks" and answers
  // manual_json. A failure changes nothing and emits nothing; a failed store write is not reported.
  std::expected<boost::json::value, std::string> set_manual(feeds::FeedHub& hub, const boost::json::value& list);

  // Replaces the document entries, then emits "unlocks" so the page asks for the calendar again.
  void set_doc_events(const feeds::FeedHub& hub, std::vector<DocUnlock> entries);

  std::vector<Event> cached() const;
  void set_cached(std::vector<Event> events);
  std::int64_t updated() const;
  void set_updated(std::int64_t updated_ms);
  UnlockStatus status() const;
  void set_status(UnlockStatus status);

  // Daily candles of the coin view's windows that had ended when fetched, by contract and window start.
  std::optional<std::vector<adapters::DayCandle>> kline_window(const std::string& symbol, std::int64_t start_ms) const;
  // Keeps a contract's six latest windows, the ones its view asks for, dropping the earliest beyond them.
  void store_kline_window(const std::string& symbol, std::int64_t start_ms, std::vector<adapters::DayCandle> rows);

  // The market view's last reply of a contract and the time it was built.
  std::optional<std::pair<std::int64_t, boost::json::object>> market_reply(const std::string& symbol) const;
  void store_market_reply(const std::string& symbol, std::int64_t built_ms, boost::json::object reply);

  // Runs fn(marks) under the marks lock.
  template <class Fn>
  decltype(auto) with_marks(Fn&& fn) {
    std::lock_guard lock(marks_mutex_);
    return std::forward<Fn>(fn)(marks_);
  }
  Marks marks() const;

private:
  std::vector<Event> merged_events_of(std::optional<std::string_view> slug) const;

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
  mutable std::mutex kline_cache_mutex_;
  std::unordered_map<std::string, std::map<std::int64_t, std::vector<adapters::DayCandle>>> kline_cache_;
  mutable std::mutex market_cache_mutex_;
  std::unordered_map<std::string, std::pair<std::int64_t, boost::json::object>> market_cache_;
};

// A user's entry as an event, named, priced and linked from the first downloaded event of its coin.
Event manual_to_event(const Manual& entry, const std::vector<Event>& cached);
std::vector<Event> collect_manual_events(const std::vector<Manual>& entries, const std::vector<Event>& cached);

// The marks as one JSON object text, in the map's order.
std::string write_opening_prices(const Marks& marks);
// The stored marks; anything but an object of numbers is no marks.
Marks read_opening_prices(std::string_view text);

}  // namespace kestrune::unlocks
