// Bars of any timeframe, row size and venue selection, read from a symbol's minutes: footprint bars for the
// chart, signal bars for the detector, venue shares of a price zone, per-bar trade statistics, and resampled
// chart candles. Readers run under the symbol's lock held by the caller and keep nothing between calls.
#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "aggregate/bar_rows.hpp"
#include "aggregate/flow_state.hpp"
#include "types/checked_math.hpp"
#include "types/footprint.hpp"
#include "types/market_records.hpp"
#include "types/price_rows.hpp"

namespace kestrune::aggregate {

// A bar as the signal detector reads it: rows in order and the volume split that tells bars where some
// venues have no history.
struct FlowBar {
  std::optional<double> open;
  std::optional<double> high;
  std::optional<double> low;
  std::optional<double> close;
  std::int64_t t = 0;
  BarRows rows;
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

// Sums of the selected sources' cells per grouped row over some minutes, in Sum precision and in the order the
// cells are stored, reusing one scratch buffer so that a long range costs no allocation per bar beyond its answer.
template <class Sum>
class RowSums {
 public:
  // on_row(row, sell, buy) for each row of the minutes in [first, last) that holds a selected cell, ascending.
  template <class OnRow>
  void gather(MinuteMap::const_iterator first, MinuteMap::const_iterator last, std::int64_t group, std::uint32_t mask,
              OnRow&& on_row);

 private:
  struct Sides {
    Sum sell = 0;
    Sum buy = 0;
  };
  std::vector<std::pair<std::int64_t, CellVolume>> selected_;  // tick row, cell; only the first ones are this call's
  std::vector<Sides> dense_;
  std::vector<std::uint64_t> touched_;  // a bit per row of dense_ that holds a cell
  std::vector<std::pair<std::int64_t, Sides>> sparse_;
};

// The footprint's rows (sell as bid, buy as ask), summed in single precision.
class RowGatherer {
 public:
  // The rows of the minutes in [first, last), ascending.
  std::vector<types::FootprintCell> gather(MinuteMap::const_iterator first, MinuteMap::const_iterator last,
                                           std::int64_t group, std::uint32_t mask);

 private:
  RowSums<float> sums_;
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

// Grouped rows stay within 48 bits, so the lowest 64-bit value never names one.
inline constexpr auto no_row_key = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());

template <class Visit>
void for_each_selected_cell(MinuteMap::const_iterator first, MinuteMap::const_iterator last, std::int64_t group,
                            std::uint32_t mask, Visit&& visit) {
  for (auto minute = first; minute != last; ++minute) {
    minute->second.cells.for_each([&](std::uint64_t key, const CellVolume& cell) {
      if (types::mask_selects(mask, cell_source(key))) {
        visit(types::grouped_row(cell_row(key), group), cell);
      }
    });
  }
}

template <class Sum>
template <class OnRow>
void RowSums<Sum>::gather(MinuteMap::const_iterator first, MinuteMap::const_iterator last, std::int64_t group,
                          std::uint32_t mask, OnRow&& on_row) {
  // One pass over the minutes' tables, in their order, so that each row adds its cells as it always has. Every
  // slot is written and only the selected ones are counted: free slots fall in no pattern a branch could learn.
  std::size_t held = 1;
  for (auto minute = first; minute != last; ++minute) {
    held += minute->second.cells.size();
  }
  if (selected_.size() < held) {
    selected_.resize(held);
  }
  std::size_t cells = 0;
  std::int64_t lo = std::numeric_limits<std::int64_t>::max();
  std::int64_t hi = std::numeric_limits<std::int64_t>::min();
  for (auto minute = first; minute != last; ++minute) {
    minute->second.cells.for_each_slot([&](std::uint64_t key, const CellVolume& cell) {
      const std::int64_t row = cell_row(key);
      const bool take = key != no_cell_key && types::mask_selects(mask, cell_source(key));
      selected_[cells] = {row, cell};
      cells += take ? 1 : 0;
      lo = take && row < lo ? row : lo;
      hi = take && row > hi ? row : hi;
    });
  }
  if (cells == 0) {
    return;
  }
  // Grouping keeps the order of rows, so the tick rows' bounds give the grouped rows' bounds.
  lo = types::grouped_row(lo, group);
  hi = types::grouped_row(hi, group);
  const auto chosen = std::span(selected_).first(cells);
  // Rows of one bar usually sit close together: a dense array indexed from the lowest row, with a bit per row
  // that holds a cell, needs no hashing and no sort. Widely spread rows go through a hash table and one sort.
  constexpr std::size_t dense_slack = 1024;
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  if (span <= 4 * cells + dense_slack) {
    dense_.assign(span, Sides{});
    touched_.assign((span + 63) / 64, 0);
    for (const auto& [tick_row, cell] : chosen) {
      const std::uint64_t index =
          static_cast<std::uint64_t>(types::grouped_row(tick_row, group)) - static_cast<std::uint64_t>(lo);
      dense_[index].sell += static_cast<Sum>(cell.sell);
      dense_[index].buy += static_cast<Sum>(cell.buy);
      touched_[index / 64] |= std::uint64_t{1} << (index % 64);
    }
    for (std::size_t word = 0; word < touched_.size(); ++word) {
      for (std::uint64_t bits = touched_[word]; bits != 0; bits &= bits - 1) {
        const std::size_t index = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        on_row(lo + static_cast<std::int64_t>(index), dense_[index].sell, dense_[index].buy);
      }
    }
    return;
  }
  FlatTable<Sides, no_row_key> table(cells);
  for (const auto& [tick_row, cell] : chosen) {
    Sides& sum = *table.insert(static_cast<std::uint64_t>(types::grouped_row(tick_row, group))).first;
    sum.sell += static_cast<Sum>(cell.sell);
    sum.buy += static_cast<Sum>(cell.buy);
  }
  sparse_.clear();
  table.for_each([&](std::uint64_t row, const Sides& sum) { sparse_.emplace_back(static_cast<std::int64_t>(row), sum); });
  std::ranges::sort(sparse_, {}, &std::pair<std::int64_t, Sides>::first);
  for (const auto& [row, sum] : sparse_) {
    on_row(row, sum.sell, sum.buy);
  }
}

}  // namespace kestrune::aggregate
