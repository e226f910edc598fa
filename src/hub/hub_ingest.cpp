#include "hub/hub.hpp"

#include <cmath>

#include "aggregate/history_epoch.hpp"
#include "app/log/log.hpp"
#include "hub/hub_settings.hpp"
#include "reliability/catchup_gate.hpp"
#include "types/checked_math.hpp"

namespace kestrune::hub {

namespace {

bool positive_finite(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

void Hub::ingest_trade(const types::Trade& trade, bool live) {
  const auto state = symbol(trade.symbol);
  if (!state) {
    return;
  }
  const auto now = clock_.now_ms();
  const auto retention_days = settings_.with([](const types::Settings& current) { return current.retention_days; });
  if (trade.ts < retention_cutoff(now, retention_days) || !positive_finite(trade.px) || !positive_finite(trade.sz)) {
    return;
  }
  const auto src = types::source_id(trade.venue, trade.spot);
  std::int64_t previous_id = 0;
  std::int64_t previous_ts = 0;
  bool is_new = false;
  {
    std::lock_guard lock(state->mutex);
    previous_id = state->flow.last_trade_id(src);
    previous_ts = state->flow.last_trade_ts(src);
    is_new = state->flow.ingest(trade);
  }
  if (!is_new) {
    return;
  }
  // Before the replay, a hole is the replay's to close: its resume jobs reach up to this start.
  const bool hole = live && previous_id > 0 && trade.venue == types::VenueId::binance &&
                    trade.id > types::sat_add(previous_id, 1) && replayed(trade.symbol);
  if (!live || trade.ts < types::sat_sub(now, aggregate::late_trade_ms)) {
    history_epoch_.fetch_add(1, std::memory_order_relaxed);
    state->epoch.raise();
  }
  if (hole) {
    const auto first_missing = previous_id + 1;
    app::log::info(hub_target, "id hole {}/{} {}: ids {}..{} ({} missing), ts {}..{}", types::venue_log_name(trade.venue),
                   types::market_text(trade.spot), trade.symbol, first_missing, trade.id - 1, trade.id - first_missing,
                   previous_ts, trade.ts);
    gate_->enqueue_backfill(reliability::BackfillJob{.symbol = trade.symbol,
                                                     .from_id = first_missing,
                                                     .from_ts = previous_ts,
                                                     .to_id = trade.id,
                                                     .to_ts = trade.ts,
                                                     .spot = trade.spot,
                                                     .exclusive = false,
                                                     .venue = trade.venue});
  }
  store_->queue_trade(trade);
  streams_.record_trade(src, trade.symbol, trade.ts);
  if (live) {
    record_live(trade);
  }
}

void Hub::record_live(const types::Trade& trade) {
  live_start_.with([&](auto& starts) { starts.try_emplace(trade.symbol, trade.ts); });
  flow_touched_.with([&](auto& touched) { touched.insert(trade.symbol); });
  tape_.with([&](auto& tapes) {
    auto& ring = tapes[trade.symbol];
    ring.push_back(trade);
    if (ring.size() > tape_capacity) {
      ring.pop_front();
    }
  });
  if (views_.shows(trade.symbol)) {
    flow_pending_.with([&](auto& pending) {
      auto& list = pending[trade.symbol];
      if (list.size() < flow_pending_capacity) {
        list.push_back(trade);
      }
    });
  }
}

std::vector<types::Trade> Hub::tape(const std::string& symbol) const {
  return tape_.with([&](const auto& tapes) {
    const auto found = tapes.find(symbol);
    return found == tapes.end() ? std::vector<types::Trade>{}
                                : std::vector<types::Trade>(found->second.begin(), found->second.end());
  });
}

std::optional<std::int64_t> Hub::live_start(const std::string& symbol) const {
  return live_start_.with([&](const auto& starts) -> std::optional<std::int64_t> {
    const auto found = starts.find(symbol);
    return found == starts.end() ? std::nullopt : std::optional(found->second);
  });
}

void Hub::request_gap_fill(types::VenueId venue, bool spot, const std::string& symbol) {
  const auto src = types::source_id(venue, spot);
  auto resume = resume_points_.with([&](auto& points) -> std::optional<store::TradeMark> {
    const auto found = points.find(SourceSymbol{src, symbol});
    if (found == points.end()) {
      return std::nullopt;
    }
    auto mark = found->second;
    points.erase(found);
    return mark;
  });
  const bool from_store = !resume;
  if (!resume) {
    resume = store_->last_trade_before(symbol, src, started_ms_);
  }
  if (!resume) {
    return;
  }
  gate_->enqueue_backfill(reliability::BackfillJob{.symbol = symbol,
                                                   .from_id = resume->id + 1,
                                                   .from_ts = resume->ts,
                                                   .to_id = 0,
                                                   .to_ts = clock_.now_ms(),
                                                   .spot = spot,
                                                   .exclusive = from_store,
                                                   .venue = venue});
}

void Hub::report_streams_down(types::SourceId src, const std::vector<std::string>& symbols) {
  for (const auto& name : symbols) {
    const auto state = symbol(name);
    if (!state || !replayed(name)) {
      continue;
    }
    store::TradeMark mark;
    {
      std::lock_guard lock(state->mutex);
      mark = {state->flow.last_trade_id(src), state->flow.last_trade_ts(src)};
    }
    if (mark.ts == 0) {
      continue;
    }
    resume_points_.with([&](auto& points) { points.insert_or_assign(SourceSymbol{src, name}, mark); });
    app::log::info(hub_target, "{} {}: stream down, last trade id {} ts {}", types::source_label(src), name, mark.id,
                   mark.ts);
  }
}

}  // namespace kestrune::hub
