// The progress of a candle download as the trader waits for it: milliseconds of missing history fetched so far
// out of those missing at the start. The caller's sink sends it on ("bt-fetch-progress"); a download without a
// target runs the same steps and tells no one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/json/value.hpp>

namespace kestrune::bt {

struct FetchProgress {
  std::string label;
  std::int64_t done = 0;
  std::int64_t total = 0;
  bool operator==(const FetchProgress&) const = default;
};

// Called on the download's task with the database locked: it may only hand the event on.
using FetchProgressSink = std::function<void(const FetchProgress&)>;

struct FetchProgressTarget {
  FetchProgressSink sink;
  std::string label;
};

// {"label", "done", "total"}.
boost::json::value fetch_progress_to_value(const FetchProgress& progress);

}  // namespace kestrune::bt
