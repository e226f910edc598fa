// The per-symbol store of trade flow: one record per UTC minute (candles, per-source statistics and footprint
// cells by source and price tick). Every chart reading is computed from these minutes when it is asked for.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "aggregate/dedup_window.hpp"
#include "aggregate/flat_table.hpp"
#include "types/trade.hpp"
#include "types/venue.hpp"

namespace kestrune::aggregate {

inline constexpr std::int64_t minute_ms = 60000;
inline constexpr std::size_t source_count = 16;
inline constexpr std::int64_t nothing_held_ts = std::numeric_limits<std::int64_t>::max();

// Bounds of what a front-end request may ask for: a cap keeps one call from holding a symbol's lock for seconds.
inline constexpr std::int64_t max_bar_ms = 4 * 525600 * minute_ms;  // four years
inline constexpr std::size_t max_bars = 100000;
inline constexpr std::string_view bad_bar_request = "bad timeframe or row size";
std::string too_many_bars();

struct MinuteCandle {
  double open = 0;
  std::int64_t open_ts = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  std::int64_t close_ts = 0;

  bool operator==(const MinuteCandle&) const = default;
};

struct SourceStats {
  types::SourceId source = 0;
  double buy_vol = 0;
  double sell_vol = 0;
  double buy_usd = 0;
  double sell_usd = 0;
  double max_trade_usd = 0;
  std::uint32_t trades = 0;

  bool operator==(const SourceStats&) const = default;
};

struct CellVolume {
  float sell = 0;
  float buy = 0;
};

// Cell key: source in bits 48 and up, tick row as 48-bit two's complement below. All ones is never a key.
inline constexpr std::uint64_t no_cell_key = ~std::uint64_t{0};
using CellMap = FlatTable<CellVolume, no_cell_key>;

constexpr std::uint64_t cell_key(types::SourceId source, std::int64_t tick_row) {
  return (std::uint64_t{source} << 48) | (static_cast<std::uint64_t>(tick_row) & 0xFFFFFFFFFFFFULL);
}
constexpr types::SourceId cell_source(std::uint64_t key) { return static_cast<types::SourceId>((key >> 48) & 31); }
constexpr std::int64_t cell_row(std::uint64_t key) { return static_cast<std::int64_t>(key << 16) >> 16; }

struct MinuteFlow {
  std::optional<MinuteCandle> primary_candle;  // trades of the primary source only
  std::optional<MinuteCandle> perp_candle;     // trades of every perpetual market
  std::vector<SourceStats> sources;            // in order of each source's first trade in the minute
  CellMap cells;
};

using MinuteMap = std::map<std::int64_t, MinuteFlow>;

class FlowState {
 public:
  // A tick not above 0 (or NaN) is taken as 0.01.
  explicit FlowState(double tick);

  // True when the trade was new and has been added. A repeated trade, or one whose price or size is not a
  // positive finite number, changes nothing.
  bool ingest(const types::Trade& trade);

  // Drops every minute that starts before cut_off.
  void prune(std::int64_t cut_off);

  void set_primary(std::optional<types::SourceId> primary) { primary_ = primary; }
  std::optional<types::SourceId> primary() const { return primary_; }

  double tick() const { return tick_; }
  // Earliest trade time held; nothing_held_ts while nothing is held.
  std::int64_t first_ts() const { return first_ts_; }
  // first_ts as replies report it: 0 while nothing is held.
  std::int64_t buffer_start() const { return first_ts_ == nothing_held_ts ? 0 : first_ts_; }
  // Highest id and latest time accepted from a source; 0 when none.
  std::int64_t last_trade_id(types::SourceId source) const;
  std::int64_t last_trade_ts(types::SourceId source) const;

  const MinuteMap& minutes() const { return minutes_; }

 private:
  MinuteFlow& minute_of(std::int64_t minute_start);
  void enter_minute(std::int64_t minute_start);
  // The statistics of source in the recent minute, added at the end of its sources when it has none yet.
  SourceStats& recent_stats_of(types::SourceId source);

  std::array<std::unique_ptr<DedupWindow>, source_count> dedup_;
  std::array<std::int64_t, source_count> last_id_{};
  std::array<std::int64_t, source_count> last_ts_{};
  double tick_;
  MinuteMap minutes_;
  std::int64_t first_ts_ = nothing_held_ts;
  std::optional<types::SourceId> primary_;
  // Trades arrive mostly in the current minute: remembering it saves a tree lookup per trade.
  std::int64_t recent_start_ = 0;
  MinuteFlow* recent_ = nullptr;
  // Place + 1 of each source's statistics in the recent minute's sources, 0 for none: a search per trade
  // through up to 16 sources would cost more than the rest of the statistics.
  std::array<std::uint8_t, source_count> recent_stats_{};
};

// De-duplication key: the id, or for id-less trades an FNV-1a hash of ts, px, sz and side (odd, below 2^63).
std::uint64_t dedup_key(const types::Trade& trade);

// Start of the tf-long bucket holding t; weeks open on Monday, three-day buckets on 1970-01-02. Needs tf > 0.
std::int64_t bucket_start(std::int64_t t, std::int64_t tf);

// The bar length of a chart request of tf_min minutes, or bad_bar_request for a timeframe outside
// [1 minute, four years], a row size below 1 or from after to.
std::expected<std::int64_t, std::string> chart_bar_ms(std::int64_t tf_min, std::int64_t group, std::int64_t from,
                                                      std::int64_t to);

// Minutes whose start lies in [from, to); an empty range when from >= to.
std::pair<MinuteMap::const_iterator, MinuteMap::const_iterator> minutes_in(const FlowState& state, std::int64_t from,
                                                                           std::int64_t to);

// Start of the minute holding t (floored also before 1970; saturates at the lowest time).
std::int64_t minute_floor(std::int64_t t);

namespace flow {

struct MinuteTotals {
  double buy_vol = 0;
  double sell_vol = 0;
  double buy_usd = 0;
  double sell_usd = 0;

  bool operator==(const MinuteTotals&) const = default;
};

// Totals of the selected sources over the minutes in [from floored to its minute, to).
MinuteTotals minute_totals(const FlowState& state, std::int64_t from, std::int64_t to, std::uint32_t mask);

// Trade counts of one source in the minutes start, start + 1 minute, ...; 0 where nothing is stored.
std::vector<std::uint32_t> minute_counts(const FlowState& state, types::SourceId source, std::int64_t start,
                                         std::int64_t count);

// One tape row [ts, px, sz, buy flag, source, notional] per trade, in the order given.
boost::json::value rows_to_json(std::span<const types::Trade> trades);

}  // namespace flow

}  // namespace kestrune::aggregate
