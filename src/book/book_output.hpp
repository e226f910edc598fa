// The shapes the chart reads the book in: live depth grouped into buckets and the heat snapshots recorded
// since the caller's last poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include <boost/json/array.hpp>

#include "book/book_state.hpp"

namespace kestrune::book {

// Bucket to the summed quantity of one side.
using BucketMap = std::map<std::int64_t, double>;

// Every level of the side summed into buckets of `width` ticks (floored, also below zero); width ≥ 1.
BucketMap live_buckets(const BookSide& side, std::int64_t width);

// At most `count` [bucket, quantity] pairs from the highest bucket down (quantity null when not finite).
boost::json::array bids_json(const BucketMap& buckets, std::size_t count);
// At most `count` [bucket, quantity] pairs from the lowest bucket up.
boost::json::array asks_json(const BucketMap& buckets, std::size_t count);

// {"t", "m", "l": [[bucket, bid, ask], …]} for every snapshot with t > since, oldest first; sums widened
// to double, non-finite values null.
boost::json::array snapshots_since(const std::deque<HeatSnapshot>& history, std::int64_t since);

}  // namespace kestrune::book
