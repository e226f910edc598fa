#include "hub/backfill_run.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "hub/gap_records.hpp"
#include "hub/hub.hpp"
#include "log/log.hpp"
#include "net/runtime/blocking.hpp"
#include "net/runtime/clock.hpp"
#include "streams/supervisor.hpp"
#include "types/checked_math.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

// A hole that began longer ago than this is seeded with its last 30 minutes instead of fetched whole.
constexpr std::int64_t seed_after_ms = 169200000;
constexpr std::int64_t seed_span_ms = 1800000;
// The venue is asked from a little before the last trade held.
constexpr std::int64_t since_margin_ms = 2000;
// A batch this large may have more behind it when paging by identifier.
constexpr std::size_t full_batch_trades = 30000;
constexpr int batches_per_attempt = 20;
constexpr int attempts_per_job = 5;
constexpr std::int64_t first_retry_ms = 1000;
constexpr std::int64_t max_retry_ms = 30000;
// An empty answer covers a hole this young; a first trade this close to the hole's start covers it.
constexpr std::int64_t young_hole_ms = 20000;
constexpr std::int64_t covered_slack_ms = 1500;

constexpr std::string_view seeded_suffix = " (older than 47h, seeding the last 30 min)";
constexpr std::string_view backfill_note = "REST backfill";
constexpr std::string_view failed_note = "backfill failed";
constexpr std::string_view unrecoverable_note = "gap not fully recoverable via REST";

struct Hole {
  std::int64_t from_id = 0;
  std::int64_t from_ts = 0;
  std::int64_t to_id = 0;
  std::int64_t to_ts = 0;
};

struct Fetch {
  std::shared_ptr<adapters::Venue> adapter;
  bool spot = false;
  std::string symbol;
};

// One attempt: a batch by time, or batches by identifier while they come back full and short of the end.
asio::awaitable<adapters::VenueResult<std::vector<types::Trade>>> fetch_attempt(Fetch fetch, Hole hole,
                                                                                 bool by_id) {
  std::vector<types::Trade> collected;
  std::int64_t cursor = by_id ? hole.from_id : 0;
  for (int batch_number = 0; batch_number < batches_per_attempt; ++batch_number) {
    auto batch = co_await fetch.adapter->trades_after(fetch.spot, fetch.symbol, cursor,
                                                      types::sat_sub(hole.from_ts, since_margin_ms), hole.to_id);
    if (!batch) {
      co_return std::unexpected(std::move(batch.error()));
    }
    std::int64_t largest_id = 0;
    for (const auto& trade : *batch) {
      largest_id = std::max(largest_id, trade.id);
    }
    // At the largest id the cursor cannot move on: asking again would repeat the batch.
    const auto next = types::sat_add(largest_id, 1);
    const bool more = cursor > 0 && batch->size() >= full_batch_trades && next > cursor &&
                      (hole.to_id == 0 || next < hole.to_id);
    collected.insert(collected.end(), std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
    if (!more) {
      break;
    }
    cursor = next;
  }
  co_return collected;
}

// The lost window's trades the store lacks. The writer's queue is on disk before the store is asked, so a
// trade on its way there is not written twice; the read and the writes run off the runtime.
asio::awaitable<std::expected<std::size_t, std::string>> refill(std::shared_ptr<Hub> hub, streams::BackfillJob job,
                                                               std::vector<types::Trade> trades) {
  std::erase_if(trades, [&](const types::Trade& trade) { return trade.ts < job.from_ts || trade.ts > job.to_ts; });
  auto work = [hub, trades = std::move(trades)] {
    hub->store()->flush_writer();
    return hub->restore_lost_trades(trades);
  };
  co_return co_await net::run_blocking(std::move(work));
}

}  // namespace

asio::awaitable<void> run_backfill_job(std::shared_ptr<Hub> hub, streams::BackfillJob job) {
  if (!hub->symbols().symbol(job.symbol) || job.from_ts == 0) {
    co_return;
  }
  const auto source = types::source_id(job.venue, job.spot);
  auto& streams = hub->streams();
  streams::Supervisor::upsert_entry(streams, source, job.symbol, types::StreamState::backfilling, backfill_note);
  const auto venue_name = types::venue_log_name(job.venue);
  const auto market = types::market_text(job.spot);
  // The adapters map hub symbols to their own names themselves.
  const Fetch fetch{adapters::adapter_for(hub->adapters(), job.venue), job.spot, job.symbol};

  Hole hole{job.from_id, job.from_ts, job.to_id, job.to_ts};
  const auto now = hub->clock().now_ms();
  const bool seeded = types::sat_sub(now, hole.from_ts) > seed_after_ms;
  bool by_id = false;
  if (seeded) {
    hole = Hole{.from_id = 0, .from_ts = now - seed_span_ms, .to_id = 0, .to_ts = now};
  } else {
    by_id =
        types::venue_info(job.venue).gap_ids_contiguous && fetch.adapter->pages_by_id(job.spot) && hole.from_id >= 2;
  }
  log::info(hub_target, "backfill start {}/{} {}: from id {} ts {} to id {} ts {}{}", venue_name, market,
                 job.symbol, hole.from_id, hole.from_ts, hole.to_id, hole.to_ts, seeded ? seeded_suffix : "");

  std::optional<std::vector<types::Trade>> trades;
  std::int64_t retry_ms = first_retry_ms;
  for (int attempt = 0; attempt < attempts_per_job; ++attempt) {
    auto fetched = co_await fetch_attempt(fetch, hole, by_id);
    if (fetched) {
      trades = std::move(*fetched);
      break;
    }
    log::warn(hub_target, "backfill {}/{} {} attempt {}: {}", venue_name, market, job.symbol, attempt,
                   fetched.error());
    co_await net::sleep(std::chrono::milliseconds(retry_ms));
    retry_ms = std::min(retry_ms * 2, max_retry_ms);
  }
  if (!trades) {
    log::warn(hub_target, "backfill failed {}/{} {}: hole ids {}..{} ts {}..{}", venue_name, market, job.symbol,
                   hole.from_id, hole.to_id, hole.from_ts, hole.to_ts);
    streams::Supervisor::upsert_entry(streams, source, job.symbol, types::StreamState::stale, failed_note);
    co_return;
  }

  std::ranges::stable_sort(*trades, [](const types::Trade& a, const types::Trade& b) {
    return std::pair(a.ts, a.id) < std::pair(b.ts, b.id);
  });
  const auto count = trades->size();
  const auto first_ts = trades->empty() ? std::numeric_limits<std::int64_t>::max() : trades->front().ts;
  const auto first_id = trades->empty() ? 0 : trades->front().id;
  const auto last_ts = trades->empty() ? 0 : trades->back().ts;
  const auto last_id = trades->empty() ? 0 : trades->back().id;
  for (auto& trade : *trades) {
    trade.symbol = job.symbol;
  }
  if (job.refill) {
    auto refilled = co_await refill(hub, job, std::move(*trades));
    if (!refilled) {
      log::warn(hub_target, "backfill failed {}/{} {}: lost trades from ts {} not written again: {}", venue_name,
                market, job.symbol, job.from_ts, refilled.error());
      streams::Supervisor::upsert_entry(streams, source, job.symbol, types::StreamState::stale, failed_note);
      co_return;
    }
    log::info(hub_target, "backfill {}/{} {}: {} trades the store had lost written again", venue_name, market,
              job.symbol, *refilled);
  } else {
    hub->ingest_trades(*trades, /*live=*/false);
  }
  const auto ended = hub->clock().now_ms();
  const bool covered = (count == 0 && types::sat_sub(ended, hole.from_ts) < young_hole_ms) ||
                       first_ts <= types::sat_add(hole.from_ts, covered_slack_ms) || seeded ||
                       types::venue_info(job.venue).history_source;
  if (by_id && count > 0 && !job.spot) {
    co_await hub->record_hist_range(job.symbol, first_ts, types::sat_add(last_ts, 1));
  }
  streams.update(source, job.symbol, [count](types::StreamStatus& line) { line.backfilled += count; });
  if (covered) {
    streams::Supervisor::upsert_entry(streams, source, job.symbol, types::StreamState::live, "");
  } else {
    streams::Supervisor::upsert_entry(streams, source, job.symbol, types::StreamState::stale, unrecoverable_note);
    if (job.exclusive) {
      log::warn(hub_target, "backfill {}/{} {}: gap from ts {} not coverable: the venue's history gives trades from "
                "ts {} on; not tried again", venue_name, market, job.symbol, hole.from_ts,
                count == 0 ? ended : first_ts);
    }
  }
  if (job.exclusive) {
    // Its trades are on disk before the record of the gap goes; the flush waits for the disk off the runtime.
    auto settle = [store = hub->store(), job] {
      store->flush_writer();
      drop_gap(*store, job);
    };
    co_await net::run_blocking(std::move(settle));
  }
  log::info(hub_target, "backfill end {}/{} {}: fetched {} trades (ids {}..{}), hole ids {}..{}, covered {}",
                 venue_name, market, job.symbol, count, first_id, last_id, hole.from_id, hole.to_id, covered);
}

}  // namespace kestrune::hub
