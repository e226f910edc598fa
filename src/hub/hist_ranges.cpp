/*
 * Keeps the record of which tick history is loaded and picks what to load next. Stored text is
 * parsed into a range list, a new stretch is merged in, and the list is written back as JSON;
 * next_history_slice reads the same list to find the highest hole. These are pure functions
 * without shared state, so locking and storing are left to the caller.
 */
#include "hub/hist_ranges.hpp"

#include <algorithm>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

namespace kestrune::hub {

namespace {

std::optional<std::int64_t> integer_of(const boost::json::value& value) {
  if (value.is_int64()) {
    return value.as_int64();
  }
  // An unsigned value above INT64_MAX would turn negative in the cast, so it counts as no integer,
  // as doubles and strings do.
  if (value.is_uint64() && value.as_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(value.as_uint64());
  }
  return std::nullopt;
}

}  // namespace

std::string hist_ranges_key(std::string_view symbol) { return fmt::format("hist:{}", symbol); }

HistRanges parse_hist_ranges(std::string_view text, std::int64_t cutoff) {
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  const auto* list = error ? nullptr : value.if_array();
  if (list == nullptr) {
    return {};
  }
  HistRanges read;
  for (const auto& item : *list) {
    const auto* pair = item.if_array();
    if (pair == nullptr || pair->size() != 2) {
      // One malformed item discards the whole list, so history counts as not loaded instead of
      // half trusted.
      return {};
    }
    const auto from = integer_of((*pair)[0]);
    const auto to = integer_of((*pair)[1]);
    if (!from || !to) {
      return {};
    }
    read.emplace_back(*from, *to);
  }
  HistRanges kept;
  for (const auto& [from, to] : read) {
    // With cutoff 100, [50, 100] is dropped and [50, 150] becomes [100, 150].
    if (to > cutoff) {
      kept.emplace_back(std::max(from, cutoff), to);
    }
  }
  return kept;
}

std::string hist_ranges_json(const HistRanges& ranges) {
  boost::json::array list;
  for (const auto& [from, to] : ranges) {
    list.push_back(boost::json::array{from, to});
  }
  return boost::json::serialize(list);
}

HistRanges merge_hist_range(HistRanges ranges, HistRange added) {
  ranges.push_back(added);
  // Sorting by start means each range need only be compared with the last merged one: [10, 20] and
  // [30, 40] with [20, 30] added give [10, 40].
  std::ranges::sort(ranges);
  HistRanges merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second) {
      // The maximum matters when a range lies inside the previous one: [20, 30] must not shorten
      // [10, 50].
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::optional<HistorySlice> next_history_slice(const HistRanges& ranges, std::int64_t lo, std::int64_t hi,
                                               std::int64_t max_span) {
  // The top of the uncovered history: step below every range that holds it.
  std::int64_t top = hi;
  // Each step down restarts the scan, since the new top may lie in another range. With lo 0, hi
  // 100, max_span 30 and ranges [20, 40] and [80, 100], top moves from 100 to 80 and stays there.
  for (bool moved = true; moved;) {
    moved = false;
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
      if (range->first < top && top <= range->second) {
        if (range->first <= lo) {
          return std::nullopt;
        }
        top = range->first;
        moved = true;
        break;
      }
    }
  }
  std::int64_t floor = lo;
  for (const auto& [from, to] : ranges) {
    if (to <= top) {
      floor = std::max(floor, to);
    }
  }
  // In that example floor is 40 and top - max_span is 50, so the slice starts at 50.
  return HistorySlice{.start = std::max(floor, top - max_span), .top = top};
}

}  // namespace kestrune::hub
