/*
 * Holds the unlock state in memory, fills it from the store at start, and merges downloaded,
 * manual and document entries into one calendar on demand. Manual and document entries become
 * events through manual_to_event, which borrows missing details from a downloaded event of the
 * same coin. Readers get copies taken under a member's mutex, so nothing they hold changes later.
 * set_manual and set_doc_events replace their entries first and emit "unlocks" afterwards, so a
 * listener that asks again finds the new state.
 */
#include "unlocks/unlocks.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "net/ascii.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"
#include "unlocks/manual_entries.hpp"

namespace kestrune::unlocks {
namespace {

// Skips manual events, so details come only from downloaded ones. The pointer is into cached and
// holds only while that vector is unchanged.
const Event* reference_event(const std::string& coin, const std::vector<Event>& cached) {
  for (const auto& event : cached) {
    if (!event.manual && event.coin == coin) {
      return &event;
    }
  }
  return nullptr;
}

}  // namespace

// The status follows the time alone: an updated_ms of 0 starts as not ok with loading_note, even
// when cached holds events.
Unlocks::Unlocks(std::vector<Event> cached, std::int64_t updated_ms, std::vector<Manual> manual, Marks marks,
                 std::vector<DocUnlock> docs)
    : cached_(std::move(cached)),
      manual_(std::move(manual)),
      docs_(std::move(docs)),
      updated_(updated_ms),
      status_(updated_ms > 0 ? UnlockStatus{true, "from the last download"} : UnlockStatus{false, std::string(loading_note)}),
      marks_(std::move(marks)) {}

std::shared_ptr<Unlocks> Unlocks::load(store::Store& store, std::vector<DocUnlock> docs) {
  Cache cache;
  if (const auto text = store.kv_get(std::string(cache_key))) {
    // Unreadable text becomes a default Cache, whose ver of 0 also makes the time below 0.
    cache = read_cache_text(*text).value_or(Cache{});
  }
  const std::int64_t updated = cache.ver == cache_version ? cache.fetched : 0;
  Marks marks;
  if (const auto text = store.kv_get(std::string(opens_key))) {
    marks = read_opening_prices(*text);
  }
  std::vector<Manual> manual;
  if (const auto text = store.kv_get(std::string(manual_key))) {
    manual = read_manual_list_text(*text).value_or(std::vector<Manual>{});
  }
  return std::make_shared<Unlocks>(std::move(cache.events), updated, std::move(manual), std::move(marks),
                                   std::move(docs));
}

std::vector<Event> Unlocks::merged_events() const { return merged_events_of(std::nullopt); }

std::vector<Event> Unlocks::events_of_slug(std::string_view slug) const { return merged_events_of(slug); }

// Without a slug all events are kept. The cached and manual locks are held to the end, since the
// coin sets view strings inside those vectors and manual_to_event searches cached_.
std::vector<Event> Unlocks::merged_events_of(std::optional<std::string_view> slug) const {
  const auto kept = [&](const Event& event) { return !slug || event.slug == *slug; };
  std::lock_guard cached_lock(cached_mutex_);
  std::vector<Event> out;
  std::copy_if(cached_.begin(), cached_.end(), std::back_inserter(out), kept);
  std::lock_guard manual_lock(manual_mutex_);
  std::vector<Event> entries;
  std::unordered_set<std::string_view> manual_coins;
  for (const auto& entry : manual_) {
    // Recorded before the slug filter, so a manual entry still displaces a document entry of its
    // coin when its own event is filtered out. Otherwise one slug's events could differ from those
    // in the full merge.
    manual_coins.insert(entry.coin);
    // The filter has to follow the conversion, because an entry has no slug until manual_to_event
    // gives it one.
    if (auto event = manual_to_event(entry, cached_); kept(event)) {
      entries.push_back(std::move(event));
    }
  }
  {
    std::lock_guard docs_lock(docs_mutex_);
    std::unordered_set<std::string_view> cached_coins;
    if (!docs_.empty()) {
      for (const auto& event : cached_) {
        cached_coins.insert(event.coin);
      }
    }
    for (const auto& doc : docs_) {
      // A document entry counts only for a coin that neither the user nor the download covers.
      if (manual_coins.contains(doc.entry.coin) || cached_coins.contains(doc.entry.coin)) {
        continue;
      }
      // No cached event has this coin, so no reference is found: gecko is empty, the slug is the
      // "manual-" form and circ is the entry's own or 0.
      auto event = manual_to_event(doc.entry, cached_);
      if (!kept(event)) {
        continue;
      }
      // Replaces the id set by manual_to_event, so entry 7 becomes "docs:7" instead of "manual:7"
      // and cannot clash with a manual entry of the same id.
      event.id = fmt::format("docs:{}", doc.entry.id);
      event.src = doc.src;
      // A NaN or infinite price becomes 0, keeping it out of the row's arithmetic.
      event.price = std::isfinite(doc.price) ? doc.price : 0.0;
      event.docs = true;
      entries.push_back(std::move(event));
    }
  }
  out.insert(out.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  // Stability keeps events with equal ts in the order they were appended: cached, manual, docs.
  std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) { return a.ts < b.ts; });
  return out;
}

// Covers downloaded events only; coins known just from manual or document entries are not
// included.
std::set<std::string> Unlocks::event_coins() const {
  std::lock_guard lock(cached_mutex_);
  std::set<std::string> coins;
  for (const auto& event : cached_) {
    coins.insert(event.coin);
  }
  return coins;
}

// Only the writing to text happens under the lock; parsing it back comes after release. A parse
// error gives null.
boost::json::value Unlocks::manual_json() const {
  std::string text;
  {
    std::lock_guard lock(manual_mutex_);
    text = write_manual_list(manual_);
  }
  boost::system::error_code error;
  auto parsed = boost::json::parse(text, error);
  return error ? boost::json::value(nullptr) : std::move(parsed);
}

std::expected<boost::json::value, std::string> Unlocks::set_manual(feeds::FeedHub& hub,
                                                                   const boost::json::value& list) {
  auto entries = read_manual_list(list);
  if (!entries) {
    return std::unexpected(fmt::format("not a list of unlocks: {}", entries.error()));
  }
  auto valid = validate_manual_list(std::move(*entries));
  if (!valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // The store is written before memory, so a failed write returns its error with manual_ unchanged
  // and no event emitted.
  if (auto stored = hub.market_store().kv_set(std::string(manual_key), write_manual_list(*valid)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  {
    std::lock_guard lock(manual_mutex_);
    manual_ = std::move(*valid);
  }
  // The lock is already released here. manual_json below takes the same mutex, which is not
  // recursive, so holding it would deadlock.
  hub.emit("unlocks", boost::json::object{});
  return manual_json();
}

// Only memory is changed; the entries are not written to the store here.
void Unlocks::set_doc_events(const feeds::FeedHub& hub, std::vector<DocUnlock> entries) {
  {
    std::lock_guard lock(docs_mutex_);
    docs_ = std::move(entries);
  }
  hub.emit("unlocks", boost::json::object{});
}

std::vector<Event> Unlocks::cached() const {
  std::lock_guard lock(cached_mutex_);
  return cached_;
}

void Unlocks::set_cached(std::vector<Event> events) {
  std::lock_guard lock(cached_mutex_);
  cached_ = std::move(events);
}

std::int64_t Unlocks::updated() const {
  std::lock_guard lock(updated_mutex_);
  return updated_;
}

void Unlocks::set_updated(std::int64_t updated_ms) {
  std::lock_guard lock(updated_mutex_);
  updated_ = updated_ms;
}

UnlockStatus Unlocks::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void Unlocks::set_status(UnlockStatus status) {
  std::lock_guard lock(status_mutex_);
  status_ = std::move(status);
}

Marks Unlocks::marks() const {
  std::lock_guard lock(marks_mutex_);
  return marks_;
}

// Empty means the window was never stored or has been dropped; a window stored with no candles
// comes back as an empty vector.
std::optional<std::vector<adapters::DayCandle>> Unlocks::kline_window(const std::string& symbol,
                                                                     std::int64_t start_ms) const {
  std::lock_guard lock(kline_cache_mutex_);
  const auto contract = kline_cache_.find(symbol);
  if (contract == kline_cache_.end()) {
    return std::nullopt;
  }
  const auto window = contract->second.find(start_ms);
  if (window == contract->second.end()) {
    return std::nullopt;
  }
  return window->second;
}

void Unlocks::store_kline_window(const std::string& symbol, std::int64_t start_ms,
                                 std::vector<adapters::DayCandle> rows) {
  std::lock_guard lock(kline_cache_mutex_);
  auto& windows = kline_cache_[symbol];
  windows[start_ms] = std::move(rows);
  // The map is ordered by start time, so begin() is the earliest window. When six later ones are
  // already held, a newly stored older window is itself the one dropped.
  while (windows.size() > kline_windows_per_contract) {
    windows.erase(windows.begin());
  }
}

// No age check is made here; the build time comes with the reply so that the caller can judge it.
std::optional<std::pair<std::int64_t, boost::json::object>> Unlocks::market_reply(const std::string& symbol) const {
  std::lock_guard lock(market_cache_mutex_);
  const auto found = market_cache_.find(symbol);
  if (found == market_cache_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void Unlocks::store_market_reply(const std::string& symbol, std::int64_t built_ms, boost::json::object reply) {
  std::lock_guard lock(market_cache_mutex_);
  market_cache_[symbol] = {built_ms, std::move(reply)};
}

// The entry's own values win over the reference's. Without a reference, coin "ABC" gets slug
// "manual-abc" and an empty gecko. price is left at 0, and merged_events_of sets it afterwards for
// document entries only.
Event manual_to_event(const Manual& entry, const std::vector<Event>& cached) {
  const auto* reference = reference_event(entry.coin, cached);
  Event event;
  event.id = fmt::format("manual:{}", entry.id);
  event.ts = entry.ts;
  event.coin = entry.coin;
  event.tokens = entry.tokens;
  event.allocs = entry.allocs;
  event.name = !entry.name.empty() ? entry.name : reference ? reference->name : entry.coin;
  event.gecko = reference ? reference->gecko : std::string{};
  event.slug = reference ? reference->slug : fmt::format("manual-{}", net::lower_ascii(entry.coin));
  // A circ of 0 or less means not given: the reference's is used, or 0, for which the row shows no
  // share of supply.
  event.circ = entry.circ > 0 ? entry.circ : reference ? reference->circ : 0.0;
  event.manual = true;
  return event;
}

std::vector<Event> collect_manual_events(const std::vector<Manual>& entries, const std::vector<Event>& cached) {
  std::vector<Event> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    out.push_back(manual_to_event(entry, cached));
  }
  return out;
}

std::string write_opening_prices(const Marks& marks) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, price] : marks) {
    if (!first) {
      out += ',';
    }
    first = false;
    types::append_json_string(out, key);
    out += ':';
    types::append_f64(out, price);
  }
  out += '}';
  return out;
}

// Starts are never blocked by bad text: a parse error or a value that is not an object gives an
// empty map.
Marks read_opening_prices(std::string_view text) {
  boost::system::error_code error;
  const auto parsed = boost::json::parse(text, error);
  Marks marks;
  if (error || !parsed.is_object()) {
    return marks;
  }
  for (const auto& member : parsed.get_object()) {
    const auto& value = member.value();
    // One value that is not a number discards the marks already read as well, so the result is the
    // whole set or nothing.
    if (!value.is_number()) {
      return {};
    }
    // Converts integers too, since a price written without a fraction parses as an integer.
    marks.emplace(std::string(member.key()), value.to_number<double>());
  }
  return marks;
}

}  // namespace kestrune::unlocks
