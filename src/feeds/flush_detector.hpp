// The flush detector: once a second it samples every USDT perpetual's price from the market board into minute
// bars; at each minute's close it takes the median 60-minute change of the market, starts or ends a flush
// against the threshold, and during a flush signals small caps that overshoot with a plan (long, stop 6 %
// below, out after an hour). Every event is stored as a "flush" feed row and published.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "feeds/flush_state.hpp"
#include "feeds/flush_thresholds.hpp"
#include "feeds/market_feed.hpp"

namespace kestrune::feeds {

class FeedHub;

inline constexpr std::string_view flush_target = "kbw_lib::feeds::flush";

struct FlushTrigger {
  std::int64_t window_min = 0;
  double move_pct = 0;
};
// In the order they are tried: a later trigger with a larger move replaces an earlier choice.
inline constexpr std::array<FlushTrigger, 4> flush_triggers{
    FlushTrigger{5, 3.0}, FlushTrigger{15, 5.0}, FlushTrigger{15, 8.0}, FlushTrigger{60, 10.0}};

// A market median needs this many coins with a 60-minute change; fewer stop a running flush.
inline constexpr std::size_t flush_min_coins = 100;
inline constexpr std::int64_t flush_bars_kept_min = 75;
inline constexpr double flush_min_volume_usd = 2000000.0;
// The most traded share of the market moves with the market; only smaller caps signal.
inline constexpr double flush_skip_most_traded_share = 0.08;
inline constexpr std::int64_t flush_cooldown_ms = 3600000;
inline constexpr std::int64_t flush_hold_ms = 3600000;
// The plan's stop, 6 % under the entry.
inline constexpr double flush_stop_pct = 6.0;
inline constexpr double flush_stop_factor = 0.94;

struct UniverseEntry {
  std::string symbol;
  double price = 0;
  double vol24_usd = 0;
};

// The fresh USDT perpetuals of the board (no dated ones, none of the TradFi set), in the board's order.
// Under the board lock.
std::vector<UniverseEntry> flush_universe(const MarketBoard& board, std::int64_t now_ms);
// The same, taking the board lock itself.
std::vector<UniverseEntry> flush_universe(MarketFeed& market, std::int64_t now_ms);

// One scan at now: evaluates the minute that closed since the last scan, then adds the samples. Returns the
// events in the order made. Under the state's lock.
std::vector<boost::json::object> flush_scan(FlushState& state, std::span<const UniverseEntry> universe,
                                            std::int64_t now_ms, FlushThresholds thresholds = flush_thresholds());

// Stores each event as a "flush" feed row (a failure is ignored), logs it and publishes it. Without the lock.
void publish_flush_events(FeedHub& hub, const std::vector<boost::json::object>& events, std::int64_t now_ms);

// Scans every second, the first at once, for the life of the process.
boost::asio::awaitable<void> run_flush_detector(FeedHub& hub, std::shared_ptr<MarketFeed> market,
                                                std::shared_ptr<FlushFeed> flush);

}  // namespace kestrune::feeds
