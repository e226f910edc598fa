// The flush panel's answer: the detector's state, the rule it applies, whether the market stream is connected
// and the flush events of the last seven days.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "feeds/flush_state.hpp"
#include "feeds/flush_thresholds.hpp"

namespace kestrune::feeds {

class FeedHub;

inline constexpr std::int64_t flush_events_span_ms = 604800000;  // 7 days
inline constexpr std::int64_t flush_events_max = 200;

inline constexpr std::string_view flush_rule_text =
    "Flush: the median Binance USDT perpetual is down 3% or more over the last 60 minutes. Signal: during a flush, "
    "a small cap (at least $2M 24h volume, not in the most traded 8%) whose minute close is 3% off its 5-minute "
    "extreme, 5% or 8% off its 15-minute extreme, or 10% off its 60-minute extreme (up or down), with 1h RSI(14) "
    "at or below 55. Plan: long at market, stop 6% below entry, exit after 60 minutes.";

// The rule as the panel shows it: the defaults, whatever the test mode sets.
boost::json::object flush_rule();

// Every key of the answer but "connected" and "events". Under the state's lock.
boost::json::object flush_status(const FlushState& state, std::int64_t now_ms, FlushThresholds thresholds);

// Starts the market and flush feeds on first use; reads the store after the state's lock is released.
boost::json::value feeds_flush(FeedHub& hub);

}  // namespace kestrune::feeds
