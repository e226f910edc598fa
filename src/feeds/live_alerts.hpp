// Market alerts: the once-a-second detector of price moves, volume bursts and funding extremes over the board,
// the cooldown gate every market alert passes (the sweep's too) and their storing and publication as "live".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "feeds/live_rules.hpp"
#include "feeds/market_board.hpp"
#include "feeds/market_feed.hpp"

namespace kestrune::feeds {

class FeedHub;

// Seconds of history a symbol keeps, and the two windows.
inline constexpr std::int64_t history_horizon_s = 330;
inline constexpr std::int64_t feed_retention_ms = 2592000000;  // 30 days
inline constexpr std::int64_t feed_prune_every_ms = 3600000;

struct MarketAlert {
  std::int64_t ts = 0;
  std::string symbol;
  std::string_view kind;    // "price", "volume", "funding", "oi", "ls"
  std::string_view window;  // "1m", "5m" or ""
  double value = 0;
  double price = 0;
  double extra = 0;

  // {"ts","symbol","kind","window","value","price","extra"}; numbers that are not finite are null.
  boost::json::object to_value() const;
  std::string to_json() const;
};

// The gate: drops the alert while its key's last alert is younger than the cooldown, else records it and appends.
void emit_market_alert(MarketBoard& board, std::vector<MarketAlert>& out, std::int64_t cooldown_ms,
                       CooldownKey key, MarketAlert alert);

// One scan of every tick at now; keeps the history and the funding latches. Under the board lock.
std::vector<MarketAlert> scan_live_alerts(MarketBoard& board, std::int64_t now_ms, const LiveRules& rules);

// Stores each alert as a feed row of kind "live" (a failure is ignored), then publishes it. Without the lock.
void publish_market_alerts(FeedHub& hub, const std::vector<MarketAlert>& alerts);

// The loop: every second copy the rules, scan, publish; prune feed rows older than 30 days at once, then hourly.
boost::asio::awaitable<void> run_live_alerts(FeedHub& hub, std::shared_ptr<MarketFeed> feed);

}  // namespace kestrune::feeds
