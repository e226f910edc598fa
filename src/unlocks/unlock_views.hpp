// The replies of the calendar list and the coin list, and the unlocks whose opening price is still to be
// recorded. All of them read the merged calendar afresh; nothing of it is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "unlocks/price_match.hpp"
#include "unlocks/unlocks.hpp"

namespace kestrune::unlocks {

inline constexpr std::int64_t day_ms = 86400000;
inline constexpr std::int64_t list_back_ms = 2592000000;    // 30 days
inline constexpr std::int64_t list_ahead_ms = 7776000000;   // 90 days

std::int64_t day_start(std::int64_t ts_ms);
// "{symbol}:{day start of ts}".
std::string mark_key(std::string_view symbol, std::int64_t ts_ms);

// Ids of events whose slug has unlocks on at least three days within 3 days of the event's own day.
std::unordered_set<std::string> dense_schedule_ids(std::span<const Event> events);
bool unlock_in_window(std::int64_t now_ms, const std::unordered_set<std::string>& dense, const Event& event);
bool unlock_open_pending(const Marks& marks, std::string_view symbol, std::int64_t ts_ms);

// (contract, ts) of the unlocks of the last 30 days, now included, with a contract and no mark for their day.
std::vector<std::pair<std::string, std::int64_t>> collect_pending_opens(std::span<const Event> events,
                                                                        std::int64_t now_ms, const PriceIndex& prices,
                                                                        const Marks& marks);

boost::json::array collect_unlock_list_rows(std::span<const Event> events, std::int64_t now_ms,
                                            const std::unordered_set<std::string>& dense, const PriceIndex& prices,
                                            const Marks& marks);

// {"items", "note", "ok", "updated"}.
boost::json::object list_view(const Unlocks& unlocks, const PriceMap& prices, std::int64_t now_ms);
// One row per slug {"slug", "coin", "name", "symbol", "next", "last"}, sorted by coin.
boost::json::array coins_view(const Unlocks& unlocks, const PriceMap& prices, std::int64_t now_ms);

}  // namespace kestrune::unlocks
