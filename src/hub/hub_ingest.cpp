/*
 * Feeds trades into the per-symbol flow state, hands the accepted ones to the store's writer, and
 * arranges backfills where trades are missing. Batches are split into runs of one symbol, venue
 * and market; each run is checked and deduplicated under the symbol's mutex, and the follow-up
 * work, such as epochs, hole backfills and alerts, comes after the lock is released. Stream
 * outages use the same flow state: the last trade seen is kept as a resume point when a stream
 * goes down and consumed when a gap fill is requested.
 */
#include "hub/hub.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_set>

#include "adapters/venue_table.hpp"
#include "aggregate/flow_state.hpp"
#include "aggregate/history_epoch.hpp"
#include "hub/gap_records.hpp"
#include "hub/hub_settings.hpp"
#include "log/log.hpp"
#include "streams/catchup_gate.hpp"
#include "types/checked_math.hpp"

namespace kestrune::hub {

namespace {

bool positive_finite(double value) { return std::isfinite(value) && value > 0; }

// Trades equal in these three fields share one symbol state and one source id, so ingest_run can
// look both up once from the first trade.
bool same_run(const types::Trade& a, const types::Trade& b) {
  return a.symbol == b.symbol && a.venue == b.venue && a.spot == b.spot;
}

// Missing live ids of a venue whose ids run without holes, between a source's last trade and the next one.
struct IdHole {
  std::int64_t previous_id = 0;
  std::int64_t previous_ts = 0;
  std::int64_t id = 0;
  std::int64_t ts = 0;
};

}  // namespace

void Hub::ingest_trade(const types::Trade& trade, bool live) { ingest_trades(std::span(&trade, 1), live); }

void Hub::ingest_trades(std::span<const types::Trade> trades, bool live) {
  ingest_and_store(trades, live, /*store_repeats=*/false);
}

// Expects trades of a single symbol, venue and market, because the store query is built from the
// first one. The result counts trades absent from the store, before ingest_run applies its cutoff
// and price checks.
std::expected<std::size_t, std::string> Hub::restore_lost_trades(std::span<const types::Trade> trades) {
  if (trades.empty()) {
    return 0;
  }
  const auto& first = trades.front();
  const auto [earliest, latest] = std::ranges::minmax(trades, {}, &types::Trade::ts);
  const auto stored = store_->load_trades(first.symbol, earliest.ts, types::sat_add(latest.ts, 1), 0,
                                          std::numeric_limits<std::int64_t>::max(),
                                          std::uint32_t{1} << types::source_id(first.venue, first.spot));
  if (!stored) {
    return std::unexpected(stored.error());
  }
  std::unordered_set<std::uint64_t> held;
  for (const auto& trade : *stored) {
    held.insert(aggregate::dedup_key(trade));
  }
  types::TradeBatch missing;
  for (const auto& trade : trades) {
    // A trade the venue gave twice is written once too.
    if (held.insert(aggregate::dedup_key(trade)).second) {
      missing.push_back(trade);
    }
  }
  // Repeats are stored here because the flow state may already know a trade that the store lacks;
  // dropping it as a duplicate would leave it lost.
  ingest_and_store(missing, /*live=*/false, /*store_repeats=*/true);
  return missing.size();
}

void Hub::ingest_and_store(std::span<const types::Trade> trades, bool live, bool store_repeats) {
  const auto retention_days = settings_.get().retention_days;
  const auto cutoff = retention_cutoff(clock_.now_ms(), retention_days);
  types::TradeBatch added;
  types::TradeBatch repeats;
  for (auto begin = trades.begin(); begin != trades.end();) {
    // The first trade always matches itself, so a run is never empty and ingest_run may read its
    // front.
    const auto end = std::find_if(begin, trades.end(), [&](const auto& trade) { return !same_run(trade, *begin); });
    ingest_run(std::span(begin, end), live, cutoff, added, store_repeats ? &repeats : nullptr);
    begin = end;
  }
  // Repeats join only after the last run, since ingest_run treats what it appended to added as new
  // trades for the live record, stream counts and alerts.
  added.insert(added.end(), std::make_move_iterator(repeats.begin()), std::make_move_iterator(repeats.end()));
  if (!added.empty()) {
    // Hand-over to the writer's thread, which keeps SQLite's blocking writes off the runtime; it wakes on its
    // batch size or its batch age, not per call.
    store_->queue_trades(std::move(added));
  }
}

void Hub::ingest_run(std::span<const types::Trade> run, bool live, std::int64_t cutoff, types::TradeBatch& added,
                     types::TradeBatch* repeats) {
  const auto& first = run.front();
  const auto state = symbols_.symbol(first.symbol);
  if (!state) {
    return;
  }
  const auto src = types::source_id(first.venue, first.spot);
  // Before the replay, a hole is the replay's to close: its resume jobs reach up to this start.
  const bool watch_holes = live && types::venue_info(first.venue).gap_ids_contiguous && replayed(first.symbol);
  const bool shown = live && views_.shows(first.symbol);
  std::vector<IdHole> holes;
  // An index rather than an iterator, because push_back may reallocate; entries before it belong
  // to earlier runs.
  const auto run_start = added.size();
  {
    std::lock_guard lock(state->mutex);
    for (const auto& trade : run) {
      if (trade.ts < cutoff || !positive_finite(trade.px) || !positive_finite(trade.sz)) {
        continue;
      }
      // Both marks are read before this trade is ingested, as they describe the source's state on
      // the near side of a possible hole.
      const auto previous_id = state->flow.last_trade_id(src);
      const auto previous_ts = state->flow.last_trade_ts(src);
      if (!state->flow.ingest(trade)) {
        if (repeats != nullptr) {
          repeats->push_back(trade);
        }
        continue;
      }
      // With previous id 100, a trade with id 104 leaves 101 to 103 missing, while 101 leaves
      // none. A previous id of 0 gives nothing to measure from.
      if (watch_holes && previous_id > 0 && trade.id > types::sat_add(previous_id, 1)) {
        holes.push_back({previous_id, previous_ts, trade.id, trade.ts});
      }
      added.push_back(trade);
    }
    if (live) {
      state->record_live(std::span(added).subspan(run_start), shown);
    }
  }
  const std::span fresh(added.begin() + static_cast<std::ptrdiff_t>(run_start), added.end());
  if (fresh.empty()) {
    return;
  }
  // Read once the trades are in: a reader that kept a closed bar without them read the clock before that.
  const auto late_before = types::sat_sub(clock_.now_ms(), aggregate::late_trade_ms);
  // Backfilled or late trades can change bars that readers already keep as closed, so both history
  // epochs are raised.
  if (!live || std::ranges::any_of(fresh, [&](const auto& trade) { return trade.ts < late_before; })) {
    charts_.raise_history_epoch();
    state->epoch.raise();
  }
  for (const auto& hole : holes) {
    const auto first_missing = types::sat_add(hole.previous_id, 1);
    log::info(hub_target, "id hole {}/{} {}: ids {}..{} ({} missing), ts {}..{}", types::venue_log_name(first.venue),
                   types::market_text(first.spot), first.symbol, first_missing, types::sat_sub(hole.id, 1),
                   types::sat_sub(hole.id, first_missing), hole.previous_ts, hole.ts);
    // The job starts at the first missing id but ends at the trade after the hole: for 100
    // followed by 104, from_id is 101 and to_id is 104.
    gate_->enqueue_backfill(streams::BackfillJob{.symbol = first.symbol,
                                                     .from_id = first_missing,
                                                     .from_ts = hole.previous_ts,
                                                     .to_id = hole.id,
                                                     .to_ts = hole.ts,
                                                     .spot = first.spot,
                                                     .exclusive = false,
                                                     .venue = first.venue});
  }
  // Trades may arrive out of time order, so the latest is searched for rather than taken from the
  // end; the early return above ensures there is one.
  const auto latest = std::ranges::max(fresh, {}, &types::Trade::ts).ts;
  streams_.record_trades(src, first.symbol, fresh.size(), latest);
  // Backfilled and restored trades never reach the alerts.
  if (live) {
    alerts_.on_trades(fresh);
  }
}

std::vector<types::Trade> Hub::tape(const std::string& symbol) const {
  const auto state = symbols_.symbol(symbol);
  if (!state) {
    return {};
  }
  std::lock_guard lock(state->mutex);
  return {state->tape.begin(), state->tape.end()};
}

std::optional<std::int64_t> Hub::live_start(const std::string& symbol) const {
  const auto state = symbols_.symbol(symbol);
  if (!state) {
    return std::nullopt;
  }
  std::lock_guard lock(state->mutex);
  return state->live_start;
}

// Prefers the resume point left by report_streams_down, and otherwise falls back to the store's
// last trade from before this run. With neither, there is no point to resume from and nothing is
// queued.
void Hub::request_gap_fill(types::VenueId venue, bool spot, const std::string& symbol) {
  const auto src = types::source_id(venue, spot);
  auto resume = resume_points_.with([&](auto& points) -> std::optional<store::TradeMark> {
    const auto found = points.find(SourceSymbol{src, symbol});
    if (found == points.end()) {
      return std::nullopt;
    }
    auto mark = found->second;
    // A resume point serves one request; a later one without a new outage goes to the store
    // instead.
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
  const streams::BackfillJob job{.symbol = symbol,
                                 .from_id = adapters::resume_from_id(venue, spot, resume->id),
                                 .from_ts = resume->ts,
                                 .to_id = 0,
                                 .to_ts = clock_.now_ms(),
                                 .spot = spot,
                                 .exclusive = from_store,
                                 .venue = venue};
  if (from_store) {
    queue_recorded_gap(*this, job);
  } else {
    gate_->enqueue_backfill(job);
  }
}

// Records where each symbol's source stopped, for request_gap_fill to pick up. Symbols not yet
// replayed are skipped, and a newer outage overwrites an unused mark.
void Hub::report_streams_down(types::SourceId src, const std::vector<std::string>& symbols) {
  for (const auto& name : symbols) {
    const auto state = symbols_.symbol(name);
    if (!state || !replayed(name)) {
      continue;
    }
    store::TradeMark mark;
    {
      std::lock_guard lock(state->mutex);
      mark = {state->flow.last_trade_id(src), state->flow.last_trade_ts(src)};
    }
    // A zero time means no trade of this source has been seen, so there is nothing to resume from.
    if (mark.ts == 0) {
      continue;
    }
    resume_points_.with([&](auto& points) { points.insert_or_assign(SourceSymbol{src, name}, mark); });
    log::info(hub_target, "{} {}: stream down, last trade id {} ts {}", types::source_label(src), name, mark.id,
                   mark.ts);
  }
}

}  // namespace kestrune::hub
