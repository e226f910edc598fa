/*
 * Selects and groups the merged calendar for the two replies and finds the unlocks that still lack
 * an opening price. list_view copies the state, marks slugs with dense schedules, then keeps the
 * events in the time window and turns each into a row. coins_view folds the same events into one
 * row per slug with its nearest unlock on either side of now. Opening prices are looked up by
 * contract and day through mark_key, so an event without a matched contract has none.
 */
#include "unlocks/unlock_views.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "types/checked_math.hpp"
#include "unlocks/unlock_row.hpp"

namespace kestrune::unlocks {
namespace {

// Days within this distance of an event's own day count towards its run.
constexpr std::int64_t dense_reach_days = 4;
// Counts distinct days, the event's own included.
constexpr std::size_t dense_min_days = 3;

// first points into the events vector of coins_view, which must not change while the groups are in
// use.
struct CoinGroup {
  const Event* first = nullptr;
  std::optional<std::int64_t> next;
  std::optional<std::int64_t> last;
};

boost::json::value optional_ms(std::optional<std::int64_t> ms) {
  return ms ? boost::json::value(*ms) : boost::json::value(nullptr);
}

}  // namespace

// Floors rather than truncates, so a time before 1970 stays in its own UTC day: -1 gives
// -86400000, not 0.
std::int64_t day_start(std::int64_t ts_ms) { return types::floor_div(ts_ms, day_ms) * day_ms; }

// All times of one UTC day share a key: "ABCUSDT" at 90000000 gives "ABCUSDT:86400000".
std::string mark_key(std::string_view symbol, std::int64_t ts_ms) {
  return fmt::format("{}:{}", symbol, day_start(ts_ms));
}

// Density is judged per event, not per slug. With unlocks on days 10, 12 and 14, the event of day
// 12 sees all three and is dense, while day 10 sees only 10 and 12 and is not. The map's keys view
// the events' slugs, so the span must stay alive and unchanged throughout.
std::unordered_set<std::string> dense_schedule_ids(std::span<const Event> events) {
  std::unordered_map<std::string_view, std::vector<std::int64_t>> days_of_slug;
  for (const auto& event : events) {
    days_of_slug[event.slug].push_back(types::floor_div(event.ts, day_ms));
  }
  for (auto& [slug, days] : days_of_slug) {
    std::sort(days.begin(), days.end());
    // Several unlocks on one day count once. The sort before it is needed by unique and by the
    // binary searches below.
    days.erase(std::unique(days.begin(), days.end()), days.end());
  }
  std::unordered_set<std::string> dense;
  for (const auto& event : events) {
    const auto& days = days_of_slug[event.slug];
    const auto day = types::floor_div(event.ts, day_ms);
    // upper_bound here and lower_bound below leave out both ends, so a reach of 4 covers day - 3
    // to day + 3.
    const auto from = std::upper_bound(days.begin(), days.end(), day - dense_reach_days);
    const auto to = std::lower_bound(days.begin(), days.end(), day + dense_reach_days);
    if (static_cast<std::size_t>(to - from) >= dense_min_days) {
      dense.insert(event.id);
    }
  }
  return dense;
}

bool unlock_in_window(std::int64_t now_ms, const std::unordered_set<std::string>& dense, const Event& event) {
  return event.ts >= types::sat_sub(now_ms, list_back_ms) && event.ts <= types::sat_add(now_ms, list_ahead_ms) &&
         !dense.contains(event.id);
}

// Only the key's presence counts, not the price stored under it.
bool unlock_open_pending(const Marks& marks, std::string_view symbol, std::int64_t ts_ms) {
  return !marks.contains(mark_key(symbol, ts_ms));
}

// Dense schedules are not left out here, unlike in the list. Two unlocks of one contract on the
// same day are both returned, since marks is only read.
std::vector<std::pair<std::string, std::int64_t>> collect_pending_opens(std::span<const Event> events,
                                                                        std::int64_t now_ms, const PriceIndex& prices,
                                                                        const Marks& marks) {
  std::vector<std::pair<std::string, std::int64_t>> pending;
  for (const auto& event : events) {
    if (event.ts < types::sat_sub(now_ms, list_back_ms) || event.ts > now_ms) {
      continue;
    }
    const auto match = find_futures_price(event.coin, event.price, prices);
    if (match && unlock_open_pending(marks, match->symbol, event.ts)) {
      pending.emplace_back(match->symbol, event.ts);
    }
  }
  return pending;
}

boost::json::array collect_unlock_list_rows(std::span<const Event> events, std::int64_t now_ms,
                                            const std::unordered_set<std::string>& dense, const PriceIndex& prices,
                                            const Marks& marks) {
  boost::json::array rows;
  for (const auto& event : events) {
    if (!unlock_in_window(now_ms, dense, event)) {
      continue;
    }
    // Stays empty without a contract or a mark, and the row's since_pct is then null.
    std::optional<double> open;
    if (const auto match = find_futures_price(event.coin, event.price, prices)) {
      if (const auto mark = marks.find(mark_key(match->symbol, event.ts)); mark != marks.end()) {
        open = mark->second;
      }
    }
    rows.push_back(unlock_event_row(event, prices, open));
  }
  return rows;
}

boost::json::object list_view(const Unlocks& unlocks, const PriceMap& prices, std::int64_t now_ms) {
  const PriceIndex index(prices);
  const auto marks = unlocks.marks();
  const auto events = unlocks.merged_events();
  // Computed over all events before the window is applied, so neighbours outside the window still
  // count towards a run.
  const auto dense = dense_schedule_ids(events);
  auto items = collect_unlock_list_rows(events, now_ms, dense, index, marks);
  const auto updated = unlocks.updated();
  auto status = unlocks.status();
  return boost::json::object{
      {"items", std::move(items)}, {"note", std::move(status.note)}, {"ok", status.ok}, {"updated", updated}};
}

boost::json::array coins_view(const Unlocks& unlocks, const PriceMap& prices, std::int64_t now_ms) {
  const PriceIndex index(prices);
  const auto events = unlocks.merged_events();
  std::vector<CoinGroup> groups;
  std::unordered_map<std::string_view, std::size_t> group_of_slug;
  for (const auto& event : events) {
    // The map holds an index rather than a pointer because groups may reallocate as it grows.
    const auto [slot, fresh] = group_of_slug.try_emplace(event.slug, groups.size());
    if (fresh) {
      groups.push_back({.first = &event});
    }
    auto& group = groups[slot->second];
    // An unlock exactly at now counts as past. With now at 100 and unlocks at 40, 90, 120 and 300,
    // last is 90 and next is 120.
    if (event.ts > now_ms) {
      group.next = std::min(group.next.value_or(event.ts), event.ts);
    } else {
      group.last = std::max(group.last.value_or(event.ts), event.ts);
    }
  }
  std::vector<boost::json::object> rows;
  rows.reserve(groups.size());
  for (const auto& group : groups) {
    const auto match = find_futures_price(group.first->coin, group.first->price, index);
    rows.push_back(boost::json::object{{"slug", group.first->slug},
                                       {"coin", group.first->coin},
                                       {"name", group.first->name},
                                       {"symbol", match ? match->symbol : std::string{}},
                                       {"next", optional_ms(group.next)},
                                       {"last", optional_ms(group.last)}});
  }
  // Stable, so slugs that share a coin keep the order of their first events.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::string_view(a.at("coin").get_string()) < std::string_view(b.at("coin").get_string());
  });
  boost::json::array out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace kestrune::unlocks
