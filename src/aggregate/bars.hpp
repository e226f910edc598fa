// Bars of any timeframe, row size and venue selection, read from a symbol's minutes: footprint bars for the
// chart, signal bars for the detector, venue shares of a price zone, per-bar trade statistics, and resampled
// chart candles. Readers run under the symbol's lock held by the caller and keep nothing between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "aggregate/flow_state.hpp"
#include "types/checked_math.hpp"
#include "types/footprint.hpp"
#include "types/market_records.hpp"

namespace kestrune::aggregate {

// A bar as the signal detector reads it: rows in order and the volume split that tells bars where some
// venues have no history.
struct FlowBar {
  std::optional<double> open;
  std::optional<double> high;
  std::optional<double> low;
  std::optional<double> close;
  std::int64_t t = 0;
  std::map<std::int64_t, std::pair<double, double>> rows;  // row -> (sell, buy)
  double delta = 0;
  double vol = 0;
  double src_vol = 0;         // minute statistics of the selected sources
  double src0_vol = 0;        // the same for Binance perp alone, when selected
  double fallback_share = 0;  // share of minutes priced from the all-perp candle

  bool operator==(const FlowBar&) const = default;
};

struct BarStats {
  std::int64_t t = 0;
  double buy_vol = 0;
  double sell_vol = 0;
  double buy_usd = 0;
  double sell_usd = 0;
  std::uint32_t trades = 0;
  double max_trade_usd = 0;

  bool operator==(const BarStats&) const = default;
  boost::json::value to_value() const;  // [t, buy_vol, sell_vol, buy_usd, sell_usd, trades, max_trade_usd]
};

using VenueShare = std::pair<types::SourceId, double>;

// Sums (sell as bid, buy as ask) per grouped row of the selected sources' cells, bar after bar, reusing one
// scratch buffer so that a long range costs no allocation per bar beyond its answer.
class RowGatherer {
 public:
  // The rows of the minutes in [first, last), ascending.
  std::vector<types::FootprintCell> gather(MinuteMap::const_iterator first, MinuteMap::const_iterator last,
                                           std::int64_t group, std::uint32_t mask);

 private:
  struct Slot {
    CellVolume volume;
    bool touched = false;
  };
  std::vector<Slot> dense_;
};

// Finishes a footprint bar from its rows (ascending): delta, volume and the point of control, the lowest row
// among those with the greatest total.
types::FootprintBar volume_profile_poc(std::int64_t bar_start, std::vector<types::FootprintCell> rows);

// Candles folded into tf-long buckets; input in ascending time.
std::expected<std::vector<types::LiveCandle>, std::string> resample_candles(std::span<const types::LiveCandle> candles,
                                                                            std::int64_t tf);

namespace flow {

// The walk of the bucketed readers: on_bar(bar start, its first minute, past its last minute) for each bucket of
// length tf holding a stored minute in [bucket_start(from, tf), to). Fails as the bucketed readers below.
template <typename OnBar>
std::expected<void, std::string> for_each_bar(const FlowState& state, std::int64_t tf, std::int64_t from,
                                              std::int64_t to, OnBar&& on_bar) {
  if (tf <= 0 || tf > max_bar_ms || from > to) {
    return std::unexpected(std::string(bad_bar_request));
  }
  auto [minute, end] = minutes_in(state, bucket_start(from, tf), to);
  std::size_t bars = 0;
  while (minute != end) {
    const std::int64_t start = bucket_start(minute->first, tf);
    const std::int64_t next = types::sat_add(start, tf);
    auto past = minute;
    while (past != end && past->first < next) {
      ++past;
    }
    if (++bars > max_bars) {
      return std::unexpected(too_many_bars());
    }
    on_bar(start, minute, past);
    minute = past;
  }
  return {};
}

// Bucketed readers: one bar per bucket holding a stored minute in [bucket_start(from, tf), to), even when none
// of its data is selected. A tf outside (0, max_bar_ms] or from after to answers bad_bar_request; more than
// max_bars bars answer too_many_bars().
std::expected<std::vector<types::FootprintBar>, std::string> bucket_trades(const FlowState& state, std::int64_t tf,
                                                                           std::int64_t from, std::int64_t to,
                                                                           std::int64_t group, std::uint32_t mask);

std::expected<std::vector<FlowBar>, std::string> bucket_trade_rows(const FlowState& state, std::int64_t tf,
                                                                   std::int64_t from, std::int64_t to,
                                                                   std::int64_t group, std::uint32_t mask);

std::expected<std::vector<BarStats>, std::string> bucket_stats(const FlowState& state, std::int64_t tf,
                                                               std::int64_t from, std::int64_t to,
                                                               std::uint32_t mask);

// Each source's share of the volume in rows [row_lo, row_hi] of the minutes in [start, start + length),
// largest first; empty when that volume is 0.
std::vector<VenueShare> window_stats(const FlowState& state, std::int64_t length, std::int64_t start,
                                     std::int64_t row_lo, std::int64_t row_hi, std::int64_t group,
                                     std::uint32_t mask);

}  // namespace flow

}  // namespace kestrune::aggregate
