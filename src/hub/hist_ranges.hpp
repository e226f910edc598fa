// The stretches of a symbol's tick history known to be loaded: their stored form under "hist:{}", the merge
// of a newly loaded stretch, and where the next history load should fetch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::hub {

// [from, to] in ms; a list is sorted by start and no two of its ranges overlap or touch.
using HistRange = std::pair<std::int64_t, std::int64_t>;
using HistRanges = std::vector<HistRange>;

std::string hist_ranges_key(std::string_view symbol);

// The stored text read: ranges ending after `cutoff`, each starting at `cutoff` at the earliest. Text that is
// not an array of [integer, integer] pairs reads as no ranges.
HistRanges parse_hist_ranges(std::string_view text, std::int64_t cutoff);
std::string hist_ranges_json(const HistRanges& ranges);

// The list with `added` merged in; ranges that only touch merge too.
HistRanges merge_hist_range(HistRanges ranges, HistRange added);

// The next stretch a history load fetches, [start, top − 1]: below the highest point of [lo, hi] that no
// range covers, at most `max_span` long and not below the range under it. None when [lo, hi] is covered.
struct HistorySlice {
  std::int64_t start = 0;
  std::int64_t top = 0;
  bool operator==(const HistorySlice&) const = default;
};
std::optional<HistorySlice> next_history_slice(const HistRanges& ranges, std::int64_t lo, std::int64_t hi,
                                               std::int64_t max_span);

}  // namespace kestrune::hub
