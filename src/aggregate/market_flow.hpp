// Cumulative volume delta and per-bar delta of a chart range, for the market groups "perp", "spot" and "all"
// and for every single venue market, in four reset modes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "aggregate/flow_state.hpp"
#include "types/cvd_series.hpp"

namespace kestrune::aggregate::flow {

struct CvdRequest {
  std::int64_t tf = 0;  // bar length (ms)
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string_view mode;   // "manual", "session", "rolling"; anything else counts from the range start
  std::int64_t param = 0;  // anchor time ("manual") or window length ("rolling"), ms
  bool usd = false;        // notional instead of size
  std::int64_t session_off = 0;  // session start after 00:00 UTC (ms)
  std::uint32_t mask = 0;
};

// The series of the bars from bucket_start(from, tf) up to to. A tf outside (0, max_bar_ms] answers
// bad_bar_request; a range of more than max_bars bars answers too_many_bars().
std::expected<types::CvdSeries, std::string> market_flow(const FlowState& state, const CvdRequest& request);

}  // namespace kestrune::aggregate::flow
