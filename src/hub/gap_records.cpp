/*
 * Keeps unfinished gaps as JSON rows in the key-value table, so that they survive a restart.
 * Queueing writes the row first and then hands the job to the gate; a later start reads a symbol's
 * rows back into jobs, and the end of a backfill deletes the row. The key is made of symbol,
 * source and start, and the row repeats the last two, so a read can check one against the other. A
 * job must keep those three unchanged until its gap is dropped, or the delete addresses another
 * row.
 */
#include "hub/gap_records.hpp"

#include <algorithm>
#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "adapters/venue_table.hpp"
#include "hub/hub.hpp"
#include "log/log.hpp"
#include "store/store.hpp"
#include "streams/catchup_gate.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::hub {

namespace {

constexpr std::string_view gap_prefix = "gap:";

// A missing field, a null, a string, a fraction and a number beyond the signed 64-bit range all
// come back as nullopt.
std::optional<std::int64_t> integer_at(const boost::json::object& row, std::string_view name) {
  const auto* value = row.if_contains(name);
  if (value == nullptr || !value->is_int64()) {
    return std::nullopt;
  }
  return value->as_int64();
}

std::optional<streams::BackfillJob> read_gap(const std::string& symbol, const std::string& text) {
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  const auto* row = error ? nullptr : value.if_object();
  if (row == nullptr) {
    return std::nullopt;
  }
  const auto src = integer_at(*row, "src");
  const auto from_id = integer_at(*row, "from_id");
  const auto from_ts = integer_at(*row, "from_ts");
  const auto to_ts = integer_at(*row, "to_ts");
  // A source number is twice the venue plus one for spot, so 7 reads as venue 3, spot. The bounds
  // keep the cast to VenueId within the known venues.
  if (!src || !from_id || !from_ts || !to_ts || *src < 0 || *src >= 2 * static_cast<std::int64_t>(types::venue_count)) {
    return std::nullopt;
  }
  // An absent to_id reads as 0, meaning no upper id, but one that is present and not an integer
  // rejects the whole row.
  const auto to_id = row->contains("to_id") ? integer_at(*row, "to_id") : std::optional<std::int64_t>(0);
  const auto* refill = row->if_contains("refill");
  if (!to_id || (refill != nullptr && !refill->is_bool())) {
    return std::nullopt;
  }
  // Exclusive is set here rather than stored: the backfill drops the record only for exclusive
  // jobs.
  return streams::BackfillJob{.symbol = symbol,
                              .from_id = *from_id,
                              .from_ts = *from_ts,
                              .to_id = *to_id,
                              .to_ts = *to_ts,
                              .spot = *src % 2 == 1,
                              .exclusive = true,
                              .refill = refill != nullptr && refill->as_bool(),
                              .venue = static_cast<types::VenueId>(*src / 2)};
}

}  // namespace

std::string gap_key(const streams::BackfillJob& job) {
  return fmt::format("{}{}:{}:{}", gap_prefix, job.symbol, types::source_id(job.venue, job.spot), job.from_ts);
}

void queue_recorded_gap(Hub& hub, const streams::BackfillJob& job) {
  auto& store = hub.market_store();
  const auto key = gap_key(job);
  // The row's end only moves later: a stored end of 900 outlasts a new job ending at 700. The
  // other fields are taken from the new job, and an unreadable old row is simply overwritten.
  auto to_ts = job.to_ts;
  if (const auto stored = store.kv_get(key)) {
    if (const auto earlier = read_gap(job.symbol, *stored)) {
      to_ts = std::max(to_ts, earlier->to_ts);
    }
  }
  boost::json::object row{{"src", types::source_id(job.venue, job.spot)},
                          {"from_id", job.from_id},
                          {"from_ts", job.from_ts},
                          {"to_ts", to_ts}};
  // Written only when set; read_gap turns the absence of either field back into 0 or false.
  if (job.to_id != 0) {
    row["to_id"] = job.to_id;
  }
  if (job.refill) {
    row["refill"] = true;
  }
  if (auto recorded = store.kv_set(key, types::write_json(row)); !recorded) {
    log::warn(hub_target, "backfill {} {}: gap from {} not recorded, a stop before its catch-up loses it: {}",
              types::source_label(types::source_id(job.venue, job.spot)), job.symbol, job.from_ts, recorded.error());
  }
  hub.gate().enqueue_backfill(job);
}

void queue_lost_window(Hub& hub, const store::LostWindow& window) {
  // An upper id is used only where the venue's ids run without holes and the window has one. The
  // job's bound lies one past the last lost trade, so 500 becomes 501, and the saturating add
  // keeps the largest id from overflowing.
  const bool contiguous = types::venue_info(window.venue).gap_ids_contiguous && window.to_id > 0;
  log::info(hub_target, "{} {}: the store lost its trades from ts {} to {}, fetching them again",
            types::source_label(types::source_id(window.venue, window.spot)), window.symbol, window.from_ts,
            window.to_ts);
  queue_recorded_gap(hub, {.symbol = window.symbol,
                           .from_id = adapters::ids_resume(window.venue, window.spot) ? window.from_id : 0,
                           .from_ts = window.from_ts,
                           .to_id = contiguous ? types::sat_add(window.to_id, 1) : 0,
                           .to_ts = window.to_ts,
                           .spot = window.spot,
                           .exclusive = true,
                           .refill = true,
                           .venue = window.venue});
}

std::vector<streams::BackfillJob> recorded_gaps(store::Store& store, const std::string& symbol, std::int64_t cutoff) {
  const auto prefix = fmt::format("{}{}:", gap_prefix, symbol);
  std::vector<streams::BackfillJob> jobs;
  for (const auto& [key, text] : store.kv_list(prefix)) {
    // The prefix matches with LIKE: another symbol's rows may come along.
    if (!key.starts_with(prefix)) {
      continue;
    }
    auto job = read_gap(symbol, text);
    // Rebuilding the key proves that the row belongs under it; otherwise dropping the finished job
    // would miss this row. An end equal to the cutoff is still kept, and a readable row that ends
    // earlier is deleted below without a warning.
    if (job && gap_key(*job) == key && job->to_ts >= cutoff) {
      jobs.push_back(std::move(*job));
      continue;
    }
    if (!job || gap_key(*job) != key) {
      log::warn(hub_target, "stored gap \"{}\" unreadable: not a gap row; left out", key);
    }
    (void)store.kv_del(key);
  }
  std::ranges::sort(jobs, {}, &streams::BackfillJob::from_ts);
  return jobs;
}

// Call it once the gap's trades are on disk, as the backfill does by flushing the writer first; a
// stop in between would otherwise lose both the trades and the record.
void drop_gap(store::Store& store, const streams::BackfillJob& job) {
  if (auto dropped = store.kv_del(gap_key(job)); !dropped) {
    log::warn(hub_target, "backfill {} {}: ended gap from {} still recorded, the next start fetches it again: {}",
              types::source_label(types::source_id(job.venue, job.spot)), job.symbol, job.from_ts, dropped.error());
  }
}

}  // namespace kestrune::hub
