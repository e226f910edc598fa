/*
 * Fills one half's target with randomly picked cases, several workers running the same loop over
 * one shared PackHalf. A round claims a slot, picks a candidate, checks it against the database
 * and, for small caps, its volume, then downloads its data and adds it to the pool. An added case
 * keeps its slot; a failed or rejected one gives it back. A worker leaves when no slot is free,
 * the job is cancelled, or failed attempts or rejected picks reach their bound.
 */
#include "bt/pack/pack_worker.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "bt/commands/start_snapshots.hpp"
#include "bt/db/cases.hpp"
#include "bt/ingest/day_volume.hpp"
#include "bt/pack/pack_ingest.hpp"
#include "bt/state/blind.hpp"
#include "types/time_units.hpp"
#include "types/white_space.hpp"

namespace kestrune::bt {
namespace {

// Every pack case is picked for 1h bars with 500 bars of history.
constexpr std::int64_t pack_history_bars = 500;

// The common form of what the two pickers return, so the worker's loop need not tell them apart.
struct Candidate {
  std::string symbol;
  std::string source;
  std::int64_t onboard_ms = 0;
  std::int64_t start_ms = 0;
  bool from_snapshot = false;
};

std::optional<Candidate> pick(const PackJob& job, const PackHalf& half) {
  const auto hist_ms = history_span_ms(pack_history_bars, types::hour_ms);
  const auto hi_ms = latest_random_start(job.now_ms, job.horizon_ms);
  if (half.mode == "majors") {
    auto major = pick_major_start(job.lists->major_perps, hist_ms, hi_ms, thread_random());
    if (!major) {
      return std::nullopt;
    }
    // from_snapshot stays false, so a major skips the snapshot check. The source is fixed because
    // the major perps are resolved from Binance's list.
    return Candidate{.symbol = std::move(major->perp.symbol),
                     .source = "binance",
                     .onboard_ms = major->perp.onboard_ms,
                     .start_ms = major->start_ms};
  }
  const WeightedInputs inputs{.coins = job.lists->coins,
                              .required = job.required,
                              .hist_ms = hist_ms,
                              .now_ms = job.now_ms,
                              .hi_ms = hi_ms,
                              .ranges = &job.lists->ranges};
  auto coin = pick_weighted_start(inputs, thread_random());
  if (!coin) {
    return std::nullopt;
  }
  // Only a start picked from a recorded window needs a snapshot near it, which the worker looks up
  // later.
  return Candidate{.symbol = std::move(coin->coin.symbol),
                   .source = std::move(coin->coin.source),
                   .onboard_ms = coin->coin.onboard_ms,
                   .start_ms = coin->start_ms,
                   .from_snapshot = coin->kind == WindowKind::recorded};
}

// Holds the job's progress for one change and sends the state after it, so events go out in the order of changes.
template <typename Change>
void report(AppState& state, Change&& change) {
  const std::lock_guard lock(state.pack_progress_mutex);
  // Runs under the progress lock, so a change must not lock the progress again or enter a database
  // step, which would reverse the order bt_pack_status uses.
  change(state.pack_progress);
  state.emit_pack_progress("bt-pack-progress", state.pack_progress);
}

// Any mode other than "majors" counts as small caps.
PackCount& count_of(PackProgress& progress, std::string_view mode) {
  return mode == "majors" ? progress.majors : progress.shitcoins;
}

// Call it exactly once per claim that came to nothing; a second call would let the half claim more
// cases than its target.
void give_back(PackHalf& half) { half.claimed_slots.fetch_sub(1); }

// For a download or pool error: it counts toward the failure bound and shows in the progress,
// where a rejected pick adds to neither.
void fail_case(const PackJob& job, PackHalf& half, std::string_view error) {
  give_back(half);
  half.failed_attempts.fetch_add(1);
  report(*job.state, [&](PackProgress& progress) {
    ++progress.failures;
    progress.last_error = case_failure_text(error);
  });
}

// A pick turned away without a download attempt; the one that reaches the bound says so.
void reject_pick(const PackJob& job, PackHalf& half, bool tell) {
  give_back(half);
  // fetch_add returns the count before this pick, so adding one gives each worker its own number.
  // Testing for equality lets a single worker report the bound, though others may still push the
  // count past it.
  const bool bound_reached = half.rejected_picks.fetch_add(1) + 1 == half.rejection_limit();
  if (bound_reached) {
    report(*job.state, [](PackProgress& progress) { progress.last_error = std::string(pack_all_rejected); });
  } else if (tell) {
    // The empty change still sends an event, with the progress as it stands.
    report(*job.state, [](PackProgress&) {});
  }
}

bool may_pick(const PackJob& job, const PackHalf& half) {
  // Read only between cases: one already under way when a bound is reached or the job is cancelled
  // runs on and is still counted.
  return !job.cancel->load() && half.failed_attempts.load() < pack_failed_attempts_limit &&
         half.rejected_picks.load() < half.rejection_limit();
}

bool claim_slot(PackHalf& half) {
  // With a target of 5, the claims that see 0 to 4 pass; one that sees 5 has raised the count to 6
  // and must take that back.
  if (half.claimed_slots.fetch_add(1) >= half.target) {
    give_back(half);
    return false;
  }
  return true;
}

}  // namespace

std::string case_failure_text(std::string_view error) {
  // Keeps what follows the last colon: "bars: request: timed out" becomes "a case failed to
  // download: timed out". Text without a colon is kept whole.
  if (const auto colon = error.rfind(':'); colon != std::string_view::npos) {
    error.remove_prefix(colon + 1);
  }
  return fmt::format("a case failed to download: {}", types::trim_white_space(error));
}

// Both pointers are taken by value, so the coroutine's frame keeps the job and the tally alive
// across its suspensions.
boost::asio::awaitable<bool> pack_case_worker(std::shared_ptr<const PackJob> job, std::shared_ptr<PackHalf> half) {
  auto& state = *job->state;
  const auto clients = state.candle_clients();
  // The order matters: a worker that may not pick any more never claims a slot, so it has none to
  // give back.
  while (may_pick(*job, *half) && claim_slot(*half)) {
    auto candidate = pick(*job, *half);
    if (!candidate) {
      // Counted so that lists offering no valid start end the half instead of looping forever; the
      // progress is not told.
      half->failed_attempts.fetch_add(1);
      give_back(*half);
      continue;
    }
    // A failed count is no duplicate.
    const auto similar = state.db->step([&](db::Connection& conn) {
      return db::count_similar_cases(conn, half->mode, candidate->symbol, candidate->start_ms);
    });
    if (similar && *similar) {
      reject_pick(*job, *half, /*tell=*/false);
      continue;
    }
    if (candidate->from_snapshot) {
      const auto near = state.db->step(
          [&](db::Connection& conn) { return has_snapshot_near(conn, candidate->symbol, candidate->start_ms); });
      // Unlike the duplicate check, a failed lookup turns the pick away.
      if (!near || !*near) {
        reject_pick(*job, *half, /*tell=*/false);
        continue;
      }
    }
    if (half->mode != "majors") {
      // Comes after the database checks because it may need a request, which a duplicate would
      // waste.
      const auto volume = co_await day_quote_volume(*state.db, clients, candidate->symbol,
                                                    candidate->source, candidate->start_ms, *state.clock);
      if (!volume) {
        fail_case(*job, *half, volume.error());
        continue;
      }
      // A volume equal to the minimum passes, and a minimum of 0 turns no coin away.
      if (job->min_volume > *volume) {
        reject_pick(*job, *half, /*tell=*/true);
        continue;
      }
    }
    // Named first: g++ 12 destroys a braced temporary argument of a co_await call twice.
    PackCase pack_case{.mode = half->mode,
                       .symbol = candidate->symbol,
                       .source = candidate->source,
                       .onboard_ms = candidate->onboard_ms,
                       .start_ms = candidate->start_ms,
                       .after_ms = job->horizon_ms,
                       .require_market_cap = job->has_mcap};
    // Only pack_case is moved; the candidate keeps its own strings for add_case below.
    const auto ingested =
        co_await ingest_pack_case(*state.db, clients, state.coingecko, std::move(pack_case), *state.clock);
    if (!ingested) {
      fail_case(*job, *half, ingested.error());
      continue;
    }
    // Added only after the download succeeded, so this loop puts no case into the pool whose
    // required data failed to arrive.
    const auto added = state.db->step([&](db::Connection& conn) {
      return db::add_case(conn, half->mode, candidate->symbol, candidate->source, candidate->onboard_ms,
                          candidate->start_ms);
    });
    // A case the pool did not take is no case: counted as added, the half would end short of its target.
    if (!added) {
      fail_case(*job, *half, added.error());
      continue;
    }
    const auto cases = half->added.fetch_add(1) + 1;
    report(state, [&](PackProgress& progress) {
      count_of(progress, half->mode).downloaded = std::min(cases, half->target);
    });
  }
  // The value carries no result; run_half discards what join_all returns.
  co_return true;
}

}  // namespace kestrune::bt
