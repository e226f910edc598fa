/*
 * Reads the stored series for one symbol pair at one replay cursor and gathers them in a single
 * SnapshotInputs. Rows are reduced on the way in: minute candles to window totals, hourly bars to
 * closes, daily candles to volumes. The premium minutes start at the last settlement, so the
 * funding read has to come before them. Finding no rows is not an error and leaves the matching
 * input empty, while a failed read ends the load with its error text.
 */
#include "bt/snapshot/snapshot_inputs.hpp"

#include <algorithm>
#include <cmath>

#include "bt/db/candle_store.hpp"
#include "bt/db/tf_cache.hpp"
#include "bt/snapshot/cg_context.hpp"

namespace kestrune::bt {
namespace {

constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t five_minutes_ms = 300'000;
constexpr std::int64_t window_24h_ms = 86'400'000;
// 99 whole hours before the forming one, so 100 hourly closes feed RSI(14) and the 24-hour volatility.
constexpr std::int64_t hourly_history_ms = 99 * hour_ms;
// The latest settlement and the 21 before it that make up the funding average.
constexpr std::int64_t funding_rows = 22;
// Must equal the record count that the open-interest change asks for, or that change is never
// computed.
constexpr std::int64_t oi_hours = 24;
// With the 5-minute ratio as the last point, these make 24 values for the range.
constexpr std::int64_t glsr_hours = 23;
constexpr std::int64_t daily_rows = 7;
// A recorded snapshot stands for the cursor only while it is at most 15 minutes old.
constexpr std::int64_t snapshot_max_age_ms = 900'000;
constexpr std::size_t last_minutes = 5;

// Keeps the time and the first value of each row, in the order given; the second value is dropped.
std::vector<TimedValue> first_values(std::span<const db::FuturesDataRow> rows) {
  std::vector<TimedValue> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    out.push_back({.ts = row.ts, .v1 = row.v1});
  }
  return out;
}

// Newest first, as the weekly median pairs them.
std::vector<double> newest_first_volumes(std::span<const db::DailyCandle> days) {
  std::vector<double> out;
  out.reserve(days.size());
  for (auto day = days.rbegin(); day != days.rend(); ++day) {
    out.push_back(day->qv);
  }
  return out;
}

std::optional<double> highest_high(std::span<const Candle> minutes) {
  std::optional<double> high;
  for (const auto& minute : minutes) {
    // A NaN high is passed over, because once stored it would make each later comparison false and
    // stay.
    if (!std::isnan(minute.h) && (!high || minute.h > *high)) {
      high = minute.h;
    }
  }
  return high;
}

}  // namespace

// The minutes must come oldest first, since the first open and the last close are taken by
// position. The window ends when its last minute closes, one minute after that minute opened. No
// minutes give a default record, which market_live rejects by its count.
WindowStats window_stats(std::span<const Candle> minutes) {
  if (minutes.empty()) {
    return {};
  }
  WindowStats stats{.count = minutes.size(),
                    .first_open = minutes.front().o,
                    .last_close = minutes.back().c,
                    .end_ms = minutes.back().open_time + minute_ms};
  for (const auto& minute : minutes) {
    stats.qv_sum += minute.quote_volume;
  }
  // The smaller of the two counts is needed because asking a span for more elements than it has is
  // undefined; three minutes give the totals of three.
  for (const auto& minute : minutes.last(std::min(last_minutes, minutes.size()))) {
    stats.volume_5 += minute.volume;
    stats.taker_buy_5 += minute.taker_buy_base;
  }
  return stats;
}

// The one newest record of a kind, or none when nothing is stored. Its age is not judged here; the
// market fields decide whether it is fresh enough.
std::expected<std::optional<TimedValue>, std::string> latest_5m_metric(db::Connection& conn, std::string_view symbol,
                                                                       std::int64_t cursor, std::string_view kind) {
  auto rows = db::load_futures_data_before(conn, symbol, kind, five_minutes_ms, cursor, 1);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  if (rows->empty()) {
    return std::nullopt;
  }
  return TimedValue{.ts = rows->back().ts, .v1 = rows->back().v1};
}

// The reads run in a fixed order, and the first failure is the load's answer.
std::expected<SnapshotInputs, std::string> load_metric_series(db::Connection& conn, const types::SpotPair& symbols,
                                                              std::int64_t cursor) {
  SnapshotInputs in{.cursor = cursor, .multiplier = symbols.multiplier};
  const auto window_from = cursor - window_24h_ms;
  auto spot = db::load_1m_candles(conn, symbols.spot, "spot", window_from, cursor);
  if (!spot) {
    return std::unexpected(spot.error());
  }
  in.spot_24h = window_stats(*spot);
  auto futures = db::load_1m_candles(conn, symbols.perp, "binance", window_from, cursor);
  if (!futures) {
    return std::unexpected(futures.error());
  }
  in.futures_24h = window_stats(*futures);
  auto funding = db::load_funding_before(conn, symbols.perp, cursor, funding_rows);
  if (!funding) {
    return std::unexpected(funding.error());
  }
  in.funding = std::move(*funding);
  // Without a settlement there is no starting point for the premium minutes, and the funding step
  // then reports the rate as missing anyway.
  if (!in.funding.empty()) {
    // Both ends included: the reader stops a minute before its `to`, so the minute opening at the cursor
    // comes in too.
    auto premium = db::load_price_1m_closes(conn, symbols.perp, "premium",
                                            bar_start(in.funding.back().funding_time, minute_ms), cursor + minute_ms);
    if (!premium) {
      return std::unexpected(premium.error());
    }
    in.premium = std::move(*premium);
  }
  // Each entry ties an input field to the name its series is stored under, so the loop body serves
  // both.
  for (auto [field, kind] : {std::pair{&SnapshotInputs::mark, "mark"}, std::pair{&SnapshotInputs::index, "index"}}) {
    auto close = db::price_1m_close_at(conn, symbols.perp, kind, cursor + minute_ms);
    if (!close) {
      return std::unexpected(close.error());
    }
    in.*field = *close;
  }
  auto oi = db::load_futures_data_before(conn, symbols.perp, "oi_5m", five_minutes_ms, cursor, 1);
  if (!oi) {
    return std::unexpected(oi.error());
  }
  if (!oi->empty()) {
    // The whole row is kept, unlike in latest_5m_metric, because the open interest in contracts is
    // its second value.
    in.oi_5m = oi->back();
  }
  for (auto [field, kind] : {std::pair{&SnapshotInputs::glsr_5m, "glsr_5m"}, std::pair{&SnapshotInputs::ttar_5m, "ttar_5m"},
                             std::pair{&SnapshotInputs::ttpr_5m, "ttpr_5m"},
                             std::pair{&SnapshotInputs::taker_5m, "taker_5m"}}) {
    auto latest = latest_5m_metric(conn, symbols.perp, cursor, kind);
    if (!latest) {
      return std::unexpected(latest.error());
    }
    in.*field = *latest;
  }
  for (auto [field, kind, count] : {std::tuple{&SnapshotInputs::oi_1h, "oi_1h", oi_hours},
                                    std::tuple{&SnapshotInputs::glsr_1h, "glsr_1h", glsr_hours}}) {
    auto rows = db::load_futures_data_before(conn, symbols.perp, kind, hour_ms, cursor, count);
    if (!rows) {
      return std::unexpected(rows.error());
    }
    in.*field = first_values(*rows);
  }
  // For a cursor at 15:20 the read starts 99 hours before 15:00, and the bar of the hour from
  // 15:00 is built from the minutes up to the cursor.
  auto hourly = db::build_tf_from_1m(conn, symbols.perp, "binance", bar_start(cursor, hour_ms) - hourly_history_ms,
                                     cursor, hour_ms);
  if (!hourly) {
    return std::unexpected(hourly.error());
  }
  for (const auto& bar : *hourly) {
    in.hourly_closes.push_back(bar.c);
  }
  for (auto [field, symbol, source] :
       {std::tuple{&SnapshotInputs::spot_daily_qv, std::string_view(symbols.spot), "spot_1d"},
        std::tuple{&SnapshotInputs::futures_daily_qv, std::string_view(symbols.perp), "binance_1d"}}) {
    auto days = db::load_1d_candles_before(conn, symbol, source, cursor, daily_rows);
    if (!days) {
      return std::unexpected(days.error());
    }
    in.*field = newest_first_volumes(*days);
  }
  auto ath = db::max_1d_high_before(conn, symbols.perp, "binance_1d", cursor);
  if (!ath) {
    return std::unexpected(ath.error());
  }
  in.ath_daily_high = *ath;
  // The day in progress is read as minutes, because its finished daily candle could hold a high
  // from after the cursor.
  auto today = db::load_1m_candles(conn, symbols.perp, "binance", bar_start(cursor, db::day_ms), cursor);
  if (!today) {
    return std::unexpected(today.error());
  }
  in.today_high = highest_high(*today);
  auto recorded = db::load_snapshot_at(conn, symbols.perp, cursor, snapshot_max_age_ms);
  if (!recorded) {
    return std::unexpected(recorded.error());
  }
  in.snapshot = std::move(*recorded);
  auto cg = load_cg_market_context(conn, symbols.base, cursor);
  if (!cg) {
    return std::unexpected(cg.error());
  }
  in.cg = std::move(*cg);
  // Tests the stored context, so it must follow the move. A context whose fields are all empty
  // still counts as present.
  in.cg_missing = !in.cg;
  return in;
}

}  // namespace kestrune::bt
