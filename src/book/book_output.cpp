/*
 * Turns book data into the JSON arrays a poll reply carries. A side is first summed into an
 * ordered bucket map, and one shared pair writer then walks that map from the best price outward,
 * backwards for bids and forwards for asks. Nothing here locks, so the caller must hold the book's
 * mutex while a side or the history is read.
 */
#include "book/book_output.hpp"

#include <iterator>

#include <boost/json/object.hpp>

#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::book {
namespace {

// Takes forward and reverse iterators alike, so one loop serves both sides; a count of 0 or an
// empty map gives an empty array.
template <typename Iterator>
boost::json::array bucket_pairs(Iterator first, Iterator last, std::size_t count) {
  boost::json::array pairs;
  for (; first != last && pairs.size() < count; ++first) {
    pairs.push_back(boost::json::array{first->first, types::f64_value(first->second)});
  }
  return pairs;
}

boost::json::value snapshot_json(const HeatSnapshot& snapshot) {
  boost::json::array levels;
  levels.reserve(snapshot.levels.size());
  for (const auto& level : snapshot.levels) {
    levels.push_back(boost::json::array{level.bucket, types::f64_value(static_cast<double>(level.bid)),
                                        types::f64_value(static_cast<double>(level.ask))});
  }
  return boost::json::object{{"t", snapshot.t}, {"m", types::f64_value(snapshot.mid)}, {"l", std::move(levels)}};
}

}  // namespace

BucketMap live_buckets(const BookSide& side, std::int64_t width) {
  BucketMap buckets;
  for (const auto& [key, quantity] : side) {
    // A new bucket starts at 0 before the sum. With width 10, key 109 falls in bucket 10 and key
    // -1 in bucket -1, so no bucket around zero is wider than the others.
    buckets[types::floor_div(key, width)] += quantity;
  }
  return buckets;
}

boost::json::array bids_json(const BucketMap& buckets, std::size_t count) {
  return bucket_pairs(buckets.rbegin(), buckets.rend(), count);
}

boost::json::array asks_json(const BucketMap& buckets, std::size_t count) {
  return bucket_pairs(buckets.begin(), buckets.end(), count);
}

boost::json::array snapshots_since(const std::deque<HeatSnapshot>& history, std::int64_t since) {
  boost::json::array snapshots;
  for (const auto& snapshot : history) {
    // Strictly later, so a caller that sends back the newest time it holds does not get that
    // snapshot twice.
    if (snapshot.t > since) {
      snapshots.push_back(snapshot_json(snapshot));
    }
  }
  return snapshots;
}

}  // namespace kestrune::book
