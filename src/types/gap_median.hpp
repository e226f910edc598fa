// Median of the recent gaps between trades of a stream, used to judge a stream that went quiet.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::types {

// None below 5 values; otherwise the element at index size / 2 of the values in ascending order.
// Takes its own copy, which it reorders.
std::optional<std::int64_t> gap_median(std::vector<std::int64_t> gaps);

}  // namespace kestrune::types
