/*
 * Turns trades into per-minute records and reads totals and counts back out of them. ingest()
 * passes a trade through its value checks and the source's de-duplication window, then adds it to
 * its minute's candles, cell and statistics. The minute last entered is cached in recent_, with
 * recent_stats_ indexing its sources, so minute_of() must run before recent_stats_of(), and
 * prune() clears the pointer. The functions in flow change no state: two look up stored minutes,
 * while rows_to_json() works only on the trades it is given.
 */
#include "aggregate/flow_state.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "types/checked_math.hpp"
#include "types/json_write.hpp"
#include "types/price_rows.hpp"

namespace kestrune::aggregate {

namespace {

constexpr double default_tick = 0.01;
constexpr std::int64_t week_ms = 604800000;
constexpr std::int64_t three_days_ms = 259200000;
// Minus four days, so that Monday 1970-01-05 (345600000) leaves remainder 0 in bucket_start().
constexpr std::int64_t monday_offset = -345600000;  // 1970-01-01 was a Thursday
constexpr std::int64_t three_day_offset = -86400000;
// FlatTable fills at most three quarters of its slots: 4096 * 3 / 4 = 3072.
constexpr std::size_t prefetched_cells = 3072;  // a table of 4096 slots, 64 KB

void update_candle(std::optional<MinuteCandle>& candle, double px, std::int64_t ts) {
  if (!candle) {
    candle = MinuteCandle{px, ts, px, px, px, ts};
    return;
  }
  candle->high = std::max(candle->high, px);
  candle->low = std::min(candle->low, px);
  // Trades may come out of order, so times decide. On a tie the open keeps the first arrival and
  // the close takes the last: 10 then 11 at one time gives open 10, close 11.
  if (ts < candle->open_ts) {
    candle->open = px;
    candle->open_ts = ts;
  }
  if (ts >= candle->close_ts) {
    candle->close = px;
    candle->close_ts = ts;
  }
}

bool positive_finite(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

std::string too_many_bars() { return fmt::format("range too long: more than {} bars", max_bars); }

// The Euclidean remainder is never negative: for t = -1 it is 59999, giving -60000.
std::int64_t minute_floor(std::int64_t t) { return types::sat_sub(t, types::euclid_rem(t, minute_ms)); }

std::uint64_t dedup_key(const types::Trade& trade) {
  if (trade.id != 0) {
    return static_cast<std::uint64_t>(trade.id);
  }
  constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::uint64_t word : {static_cast<std::uint64_t>(trade.ts), std::bit_cast<std::uint64_t>(trade.px),
                                   std::bit_cast<std::uint64_t>(trade.sz), std::uint64_t{trade.side}}) {
    // Mixes in a whole 64-bit word per step where FNV-1a takes a byte, so a bytewise hash of the
    // same fields gives other keys.
    hash = (hash ^ word) * fnv_prime;
  }
  // Zero marks a free slot in the window's set, hence the forced low bit.
  return (hash >> 1) | 1;
}

std::int64_t bucket_start(std::int64_t t, std::int64_t tf) {
  std::int64_t offset = 0;
  // Any whole number of weeks opens on a Monday, but only exactly three days gets the other
  // offset.
  if (tf % week_ms == 0) {
    offset = monday_offset;
  } else if (tf == three_days_ms) {
    offset = three_day_offset;
  }
  // (t + offset) mod tf from the two remainders: unsigned, so nothing overflows near the ends of the time line.
  std::uint64_t remainder = static_cast<std::uint64_t>(types::euclid_rem(t, tf)) +
                            static_cast<std::uint64_t>(types::euclid_rem(offset, tf));
  // Both remainders are below tf, so one subtraction is enough. Tuesday 1970-01-06 with a week:
  // 432000000 + 259200000 = 691200000, less 604800000 leaves one day, and the start is Monday.
  if (remainder >= static_cast<std::uint64_t>(tf)) {
    remainder -= static_cast<std::uint64_t>(tf);
  }
  return types::sat_sub(t, static_cast<std::int64_t>(remainder));
}

std::expected<std::int64_t, std::string> chart_bar_ms(std::int64_t tf_min, std::int64_t group, std::int64_t from,
                                                      std::int64_t to) {
  if (tf_min < 1 || tf_min > max_bar_ms / minute_ms || group < 1 || from > to) {
    return std::unexpected(std::string(bad_bar_request));
  }
  // The bound checked above, 2102400 minutes, keeps this product from overflowing; group is
  // checked but does not change the length.
  return tf_min * minute_ms;
}

std::pair<MinuteMap::const_iterator, MinuteMap::const_iterator> minutes_in(const FlowState& state, std::int64_t from,
                                                                           std::int64_t to) {
  const auto& minutes = state.minutes();
  // With from after to, the first iterator could lie past the second, and a loop between them
  // would run off the map.
  if (from >= to) {
    return {minutes.end(), minutes.end()};
  }
  return {minutes.lower_bound(from), minutes.lower_bound(to)};
}

FlowState::FlowState(double tick) : tick_(tick > 0 ? tick : default_tick) {}

std::int64_t FlowState::last_trade_id(types::SourceId source) const {
  return source < source_count ? last_id_[source] : 0;
}

std::int64_t FlowState::last_trade_ts(types::SourceId source) const {
  return source < source_count ? last_ts_[source] : 0;
}

// Creates the minute if it is missing. Map nodes stay put on insertion, so recent_ holds until its
// minute is erased.
void FlowState::enter_minute(std::int64_t minute_start) {
  recent_ = &minutes_.try_emplace(minute_start).first->second;
  recent_start_ = minute_start;
  // A minute entered again (a replay, a history page) is mostly out of cache, and its trades probe its cells at
  // random: one sequential read of a small table costs less than a cache miss per trade.
  if (recent_->cells.size() <= prefetched_cells) {
    recent_->cells.prefetch_all();
  }
  recent_stats_.fill(0);
  for (std::size_t index = 0; index < recent_->sources.size(); ++index) {
    // Sources 5 then 2 give recent_stats_[5] = 1 and recent_stats_[2] = 2.
    recent_stats_[recent_->sources[index].source] = static_cast<std::uint8_t>(index + 1);
  }
}

// Inline, as ingest calls these once per trade.
inline MinuteFlow& FlowState::minute_of(std::int64_t minute_start) {
  if (recent_ == nullptr || recent_start_ != minute_start) {
    enter_minute(minute_start);
  }
  return *recent_;
}

// The reference lasts only until another source is added, as push_back may move the vector.
inline SourceStats& FlowState::recent_stats_of(types::SourceId source) {
  auto& sources = recent_->sources;
  std::uint8_t& place = recent_stats_[source];
  if (place == 0) {
    sources.push_back(SourceStats{.source = source});
    place = static_cast<std::uint8_t>(sources.size());
  }
  return sources[place - 1];
}

bool FlowState::ingest(const types::Trade& trade) {
  // NaN or a negative size would poison every sum it enters.
  if (!positive_finite(trade.px) || !positive_finite(trade.sz)) {
    return false;
  }
  const types::SourceId source = types::source_id(trade.venue, trade.spot);
  if (source >= source_count) {
    return false;
  }
  auto& window = dedup_[source];
  // A window allocates its bitmap and ring up front, so a source without trades costs only a null
  // pointer.
  if (!window) {
    window = std::make_unique<DedupWindow>();
  }
  // remember() records the key, so it comes after the checks: a rejected trade must not block a
  // later valid one with the same id.
  if (!window->remember(dedup_key(trade))) {
    return false;
  }
  last_id_[source] = std::max(last_id_[source], trade.id);
  last_ts_[source] = std::max(last_ts_[source], trade.ts);
  first_ts_ = std::min(first_ts_, trade.ts);

  MinuteFlow& minute = minute_of(minute_floor(trade.ts));
  if (primary_ == source) {
    update_candle(minute.primary_candle, trade.px, trade.ts);
  }
  if (!trade.spot) {
    update_candle(minute.perp_candle, trade.px, trade.ts);
  }
  // No further cell is inserted before the volume is added; a growing table would move its slots
  // and leave this reference dangling.
  CellVolume& cell = *minute.cells.insert(cell_key(source, types::tick_row(trade.px, tick_))).first;
  SourceStats& stats = recent_stats_of(source);
  const double notional = trade.px * trade.sz;
  ++stats.trades;
  stats.max_trade_usd = std::max(stats.max_trade_usd, notional);
  if (trade.side == 1) {
    // Cells sum in float and statistics in double, so their totals can differ slightly.
    cell.sell += static_cast<float>(trade.sz);
    stats.sell_vol += trade.sz;
    stats.sell_usd += notional;
  } else {
    cell.buy += static_cast<float>(trade.sz);
    stats.buy_vol += trade.sz;
    stats.buy_usd += notional;
  }
  return true;
}

void FlowState::prune(std::int64_t cut_off) {
  minutes_.erase(minutes_.begin(), minutes_.lower_bound(cut_off));
  // The minute it points to may just have been erased.
  recent_ = nullptr;
  const std::int64_t first_kept = minutes_.empty() ? nothing_held_ts : minutes_.begin()->first;
  // If the earliest minute stays, its start is not after first_ts_, and the exact trade time is
  // kept: 61000 against 60000. Otherwise the start of the first kept minute stands in.
  first_ts_ = std::max(first_ts_, first_kept);
}

namespace flow {

MinuteTotals minute_totals(const FlowState& state, std::int64_t from, std::int64_t to, std::uint32_t mask) {
  MinuteTotals totals;
  // Minutes count whole: from 90000 to 130000 takes those starting at 60000 and 120000.
  const auto [first, last] = minutes_in(state, minute_floor(from), to);
  for (auto it = first; it != last; ++it) {
    for (const auto& stats : it->second.sources) {
      if (types::mask_selects(mask, stats.source)) {
        totals.buy_vol += stats.buy_vol;
        totals.sell_vol += stats.sell_vol;
        totals.buy_usd += stats.buy_usd;
        totals.sell_usd += stats.sell_usd;
      }
    }
  }
  return totals;
}

std::vector<std::uint32_t> minute_counts(const FlowState& state, types::SourceId source, std::int64_t start,
                                         std::int64_t count) {
  // A negative count gives an empty list.
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), 0);
  for (std::size_t index = 0; index < counts.size(); ++index) {
    const auto minute =
        state.minutes().find(types::sat_add(start, types::sat_mul(static_cast<std::int64_t>(index), minute_ms)));
    if (minute == state.minutes().end()) {
      continue;
    }
    for (const auto& stats : minute->second.sources) {
      if (stats.source == source) {
        counts[index] = stats.trades;
      }
    }
  }
  return counts;
}

boost::json::value rows_to_json(std::span<const types::Trade> trades) {
  boost::json::array rows;
  rows.reserve(trades.size());
  for (const auto& trade : trades) {
    // The flag is 1 for a buy, the reverse of side, where 0 is a buy.
    rows.push_back(boost::json::array{trade.ts, types::f64_value(trade.px), types::f64_value(trade.sz),
                                      trade.side == 0 ? 1 : 0, types::source_id(trade.venue, trade.spot),
                                      types::f64_value(trade.px * trade.sz)});
  }
  return rows;
}

}  // namespace flow

}  // namespace kestrune::aggregate
