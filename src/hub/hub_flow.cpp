/*
 * Turns the trades gathered since the last cycle into "flow" events, one for each distinct chart
 * view with something new. Pending trades are drained from the symbol's state first, then each
 * view gets its bars rebuilt from the flow state under its own timeframe, grouping and mask. Both
 * steps hold the symbol's mutex only briefly, and emitting happens outside it.
 */
#include "hub/hub.hpp"

#include <algorithm>
#include <utility>

#include "aggregate/bars.hpp"
#include "hub/flow_event.hpp"

namespace kestrune::hub {

namespace {

struct Taken {
  std::shared_ptr<SymbolState> state;
  std::vector<types::Trade> trades;
  bool touched = false;
};

// Views count as one when symbol, timeframe, grouping and mask are all equal.
std::vector<types::ViewSub> distinct_views(const streams::ViewTable& views) {
  std::vector<types::ViewSub> distinct;
  for (auto& [client, view] : views.snapshot()) {
    if (std::ranges::find(distinct, view) == distinct.end()) {
      distinct.push_back(std::move(view));
    }
  }
  return distinct;
}

}  // namespace

void Hub::flow_cycle() {
  const auto views = distinct_views(views_);
  if (views.empty()) {
    return;
  }
  std::unordered_map<std::string, Taken> taken;
  // Draining empties flow_pending, so it happens once per symbol before the views are served;
  // otherwise a second view of the same symbol would find nothing.
  for (const auto& view : views) {
    if (taken.contains(view.symbol)) {
      continue;
    }
    auto& entry = taken[view.symbol];
    entry.state = symbols_.symbol(view.symbol);
    if (entry.state) {
      std::lock_guard lock(entry.state->mutex);
      entry.trades = std::exchange(entry.state->flow_pending, {});
      entry.touched = std::exchange(entry.state->flow_touched, false);
    }
  }
  for (const auto& view : views) {
    const auto& entry = taken[view.symbol];
    const auto& state = entry.state;
    if ((entry.trades.empty() && !entry.touched) || !state) {
      continue;
    }
    // set_view refuses other timeframes; without a bar length there is nothing to align.
    if (view.tf_min < 1 || view.tf_min > aggregate::max_bar_ms / aggregate::minute_ms) {
      continue;
    }
    const std::int64_t tf = view.tf_min * aggregate::minute_ms;
    // Covers the previous and the current bar: with 5-minute bars at 12:07, start is 12:05 and the
    // range runs from 12:00 to 12:10.
    const std::int64_t start = aggregate::bucket_start(clock_.now_ms(), tf);
    std::expected<std::vector<types::FootprintBar>, std::string> built;
    {
      std::lock_guard lock(state->mutex);
      built = aggregate::flow::bucket_trades(state->flow, tf, start - tf, start + tf, view.group, view.mask);
    }
    boost::json::array bars;
    // A failed build leaves the bars empty, and the event still carries the trades.
    for (const auto& bar : built ? *built : std::vector<types::FootprintBar>{}) {
      bars.push_back(bar.to_value());
    }
    const auto primary = types::source_id(symbols_.primary_venue_of(view.symbol), /*spot=*/false);
    emit("flow", flow_payload(view, entry.trades, std::move(bars), primary));
  }
}

}  // namespace kestrune::hub
