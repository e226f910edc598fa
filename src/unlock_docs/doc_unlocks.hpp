// Dated unlock entries from a coin's vesting schedule, and the entries of every approved coin for the unlock
// calendar. Pure functions of their arguments and the given time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unlock_docs/doc_records.hpp"
#include "unlocks/unlock_records.hpp"

namespace kestrune::unlock_docs {

// "2025-03-14" (a four-digit year, one- or two-digit month and day, a real date) or "2025-03" for the first of
// the month, white space around allowed.
std::optional<std::chrono::sys_days> parse_day(std::string_view text);

// The coin's unlock entries for the schedule, one per day in ascending order, within 400 days before now_ms and
// 365 days after.
std::vector<unlocks::Manual> derive_doc_unlocks(const DocCoin& coin, const Schedule& schedule, std::int64_t now_ms);

// The address shown as the source of the coin's schedule: the first group's web address, else the first kept
// page's, else the whitepaper's.
std::string source_url(const DocCoin& coin);

// The entries of every coin whose status is "ok", coins in key order.
std::vector<unlocks::DocUnlock> collect_doc_unlocks(const std::map<std::string, DocCoin, std::less<>>& coins);

}  // namespace kestrune::unlock_docs
