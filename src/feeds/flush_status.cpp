/*
 * Turns the flush state into the JSON answer of the panel. The state is rendered to a finished
 * object while its lock is held, and the connection flag and the stored events are added to that
 * object afterwards. The rule part is built from the same constants the detector's header
 * declares, so the panel follows a changed trigger or limit without an edit here.
 */
#include "feeds/flush_status.hpp"

#include <algorithm>

#include <boost/json/array.hpp>

#include "feeds/feed_commands.hpp"
#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "feeds/flush_detector.hpp"
#include "types/json_write.hpp"

namespace kestrune::feeds {
namespace {

// Whole minutes, rounded down: a hold of 3600000 ms shows as 60.
constexpr std::int64_t minutes_of(std::int64_t ms) { return ms / 60000; }

}  // namespace

boost::json::object flush_rule() {
  boost::json::array triggers;
  for (const auto& trigger : flush_triggers) {
    triggers.push_back(boost::json::object{{"move_pct", trigger.move_pct}, {"window_min", trigger.window_min}});
  }
  // Default-constructed on purpose: flush_thresholds() would bring in the environment's override,
  // which flush_status shows apart as threshold_pct.
  const FlushThresholds defaults;
  return {{"cooldown_min", minutes_of(flush_cooldown_ms)},
          {"hold_min", minutes_of(flush_hold_ms)},
          {"market_drop_pct", defaults.threshold_pct},
          {"min_volume_usd", flush_min_volume_usd},
          {"rsi_max", defaults.rsi_max},
          {"skip_most_traded_share", flush_skip_most_traded_share},
          {"stop_pct", flush_stop_pct},
          {"text", flush_rule_text},
          {"triggers", std::move(triggers)}};
}

boost::json::object flush_status(const FlushState& state, std::int64_t now_ms, FlushThresholds thresholds) {
  const auto ready = std::count_if(state.coins.begin(), state.coins.end(),
                                   [](const auto& coin) { return coin.second.ready; });
  // Depth, signal count and start time stay in the state after a flush ends, so they are shown as
  // null unless one is running.
  const auto while_active = [&](boost::json::value value) { return state.active ? value : boost::json::value(nullptr); };
  return {{"active", state.active},
          {"coins", state.coins_read},
          {"depth_pct", while_active(types::f64_value(state.depth_pct))},
          {"last_flush", state.last_flush ? boost::json::value(*state.last_flush) : boost::json::value(nullptr)},
          {"market_pct", state.market_pct ? types::f64_value(*state.market_pct) : boost::json::value(nullptr)},
          {"ready", ready},
          {"rule", flush_rule()},
          {"signals_now", while_active(state.signals)},
          {"since", while_active(state.since)},
          {"threshold_pct", types::f64_value(thresholds.threshold_pct)},
          {"total", state.coins.size()},
          {"ts", now_ms},
          {"warming_up", !state.market_pct.has_value()}};
}

boost::json::value feeds_flush(FeedHub& hub) {
  const std::int64_t now_ms = hub.clock().now_ms();
  const auto market = hub.feeds().live(hub);
  const auto flush = hub.feeds().flush(hub, market);
  // The lambda returns an object that owns its values, so nothing refers to the state once the
  // lock is released.
  auto status = flush->with_state(
      [&](const FlushState& state) { return flush_status(state, now_ms, flush_thresholds()); });
  status["connected"] = market->connected.load();
  status["events"] = load_feed_items(hub, "flush", now_ms - flush_events_span_ms, flush_events_max);
  return status;
}

}  // namespace kestrune::feeds
