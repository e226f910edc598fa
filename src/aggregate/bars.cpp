/*
 * Folds a symbol's stored minutes into bars. The bucketed readers share one walk, for_each_bar,
 * which cuts the range into buckets and hands each one's minutes to a callback that builds a
 * single bar; if the walk fails, the bars gathered so far are thrown away and its error is
 * returned. Traded volume by price comes from the minutes' cells, while trade statistics and
 * candles are stored beside them, so figures from the two need not agree. window_stats reads the
 * cells directly, and resample_candles works on candles passed in, without the stored state.
 */
#include "aggregate/bars.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>

#include <boost/json/array.hpp>

#include "types/checked_math.hpp"
#include "types/json_write.hpp"
#include "types/price_rows.hpp"

namespace kestrune::aggregate {

namespace {

using MinuteIt = MinuteMap::const_iterator;

template <typename Visit>
void for_each_selected_stats(MinuteIt first, MinuteIt last, std::uint32_t mask, Visit&& visit) {
  for (auto minute = first; minute != last; ++minute) {
    for (const auto& stats : minute->second.sources) {
      if (types::mask_selects(mask, stats.source)) {
        visit(stats);
      }
    }
  }
}

// Relies on minutes arriving in time order: the first sets the open and the latest the close. Open
// 10, high 12, low 9, close 11 followed by 11, 11.5, 8, 8.5 gives 10, 12, 8, 8.5.
void add_candle(FlowBar& bar, const MinuteCandle& candle) {
  if (!bar.open) {
    bar.open = candle.open;
  }
  bar.close = candle.close;
  bar.high = bar.high ? std::max(*bar.high, candle.high) : candle.high;
  bar.low = bar.low ? std::min(*bar.low, candle.low) : candle.low;
}

}  // namespace

// The values carry no names, so their order is the format.
boost::json::value BarStats::to_value() const {
  return boost::json::array{t,      types::f64_value(buy_vol), types::f64_value(sell_vol),     types::f64_value(buy_usd),
                            types::f64_value(sell_usd), trades, types::f64_value(max_trade_usd)};
}

std::vector<types::FootprintCell> RowGatherer::gather(MinuteIt first, MinuteIt last, std::int64_t group,
                                                     std::uint32_t mask) {
  std::vector<types::FootprintCell> rows;
  // sums_ keeps its scratch buffers between calls, so one gatherer must not serve two threads at
  // once.
  sums_.gather(first, last, group, mask, [&](std::int64_t row, float sell, float buy) {
    rows.push_back({.row = row, .bid = sell, .ask = buy});
  });
  return rows;
}

types::FootprintBar volume_profile_poc(std::int64_t bar_start, std::vector<types::FootprintCell> rows) {
  types::FootprintBar bar{.t = bar_start, .cells = std::move(rows)};
  // Starting below zero lets a row with a total of 0 become the point of control. The strict
  // comparison keeps the first of equal rows: totals 3, 8, 8 in rows 5, 6, 7 give row 6. Without
  // rows, poc keeps its default.
  float best = -1.0F;
  for (const auto& cell : bar.cells) {
    const float total = cell.bid + cell.ask;
    if (total > best) {
      best = total;
      bar.poc = cell.row;
    }
    // The subtraction is done in single precision and only its result widened; casting the sides
    // first could change the last digits.
    bar.delta += static_cast<double>(cell.ask - cell.bid);
    bar.vol += static_cast<double>(total);
  }
  return bar;
}

std::expected<std::vector<types::LiveCandle>, std::string> resample_candles(std::span<const types::LiveCandle> candles,
                                                                            std::int64_t tf) {
  if (tf <= 0 || tf > max_bar_ms) {
    return std::unexpected(std::string(bad_bar_request));
  }
  std::vector<types::LiveCandle> out;
  for (const auto& candle : candles) {
    const std::int64_t start = bucket_start(candle.t, tf);
    // Only the newest bucket is compared, so input out of time order would yield two candles with
    // the same start. A bucket without candles yields none.
    if (!out.empty() && out.back().t == start) {
      auto& last = out.back();
      last.h = std::fmax(last.h, candle.h);  // fmax/fmin pass over a NaN in favour of the other value
      last.l = std::fmin(last.l, candle.l);
      last.c = candle.c;
      last.v += candle.v;
      last.tb += candle.tb;
      last.sv += candle.sv;
      last.stb += candle.stb;
      continue;
    }
    // The bucket begins as a copy of its first candle, which is where its open comes from; only
    // the time is moved to the bucket's start.
    out.push_back(candle);
    out.back().t = start;
  }
  return out;
}

namespace flow {

std::expected<std::vector<types::FootprintBar>, std::string> bucket_trades(const FlowState& state, std::int64_t tf,
                                                                           std::int64_t from, std::int64_t to,
                                                                           std::int64_t group, std::uint32_t mask) {
  std::vector<types::FootprintBar> bars;
  RowGatherer gatherer;
  auto walked = for_each_bar(state, tf, from, to, [&](std::int64_t start, MinuteIt first, MinuteIt last) {
    bars.push_back(volume_profile_poc(start, gatherer.gather(first, last, group, mask)));
  });
  // The limit on bars is noticed during the walk, so `bars` may already be partly filled here.
  if (!walked) {
    return std::unexpected(walked.error());
  }
  return bars;
}

std::expected<std::vector<FlowBar>, std::string> bucket_trade_rows(const FlowState& state, std::int64_t tf,
                                                                   std::int64_t from, std::int64_t to,
                                                                   std::int64_t group, std::uint32_t mask) {
  // At least 1, so a tf shorter than a minute doesn't divide by zero below. The divisor is the
  // bar's nominal length, not its stored minutes: two fallback minutes in a five-minute bar give
  // 0.4 even if only three minutes are stored.
  const double minutes_per_bar = static_cast<double>(std::max<std::int64_t>(1, tf / minute_ms));
  std::vector<FlowBar> bars;
  RowSums<double> sums;
  auto walked = for_each_bar(state, tf, from, to, [&](std::int64_t start, MinuteIt first, MinuteIt last) {
    // The bar is added before anything is known to be selected, so a bucket whose data the mask
    // leaves out still appears, with zero volumes.
    FlowBar& bar = bars.emplace_back(FlowBar{.t = start});
    sums.gather(first, last, group, mask,
                [&](std::int64_t row, double sell, double buy) { bar.rows.push_back(row, sell, buy); });
    for_each_selected_stats(first, last, mask, [&](const SourceStats& stats) {
      const double volume = stats.buy_vol + stats.sell_vol;
      bar.src_vol += volume;
      // This is reached only when the mask selects source 0; otherwise src0_vol stays 0.
      if (stats.source == 0) {
        bar.src0_vol += volume;
      }
    });
    int fallback_minutes = 0;
    for (auto minute = first; minute != last; ++minute) {
      // Prices ignore the mask: the primary candle comes first and the perp candle stands in for
      // it. A minute with neither adds no price, so a bar of such minutes has no open, high, low
      // or close.
      if (minute->second.primary_candle) {
        add_candle(bar, *minute->second.primary_candle);
      } else if (minute->second.perp_candle) {
        add_candle(bar, *minute->second.perp_candle);
        ++fallback_minutes;
      }
    }
    bar.fallback_share = fallback_minutes / minutes_per_bar;
    // Sums the finished rows rather than the statistics, so delta and vol always match the rows
    // the detector reads.
    for (const auto& [row, volume] : bar.rows) {
      bar.delta += volume.second - volume.first;
      bar.vol += volume.first + volume.second;
    }
  });
  if (!walked) {
    return std::unexpected(walked.error());
  }
  return bars;
}

std::expected<std::vector<BarStats>, std::string> bucket_stats(const FlowState& state, std::int64_t tf,
                                                               std::int64_t from, std::int64_t to,
                                                               std::uint32_t mask) {
  std::vector<BarStats> bars;
  auto walked = for_each_bar(state, tf, from, to, [&](std::int64_t start, MinuteIt first, MinuteIt last) {
    BarStats& bar = bars.emplace_back(BarStats{.t = start});
    for_each_selected_stats(first, last, mask, [&](const SourceStats& stats) {
      bar.buy_vol += stats.buy_vol;
      bar.sell_vol += stats.sell_vol;
      bar.buy_usd += stats.buy_usd;
      bar.sell_usd += stats.sell_usd;
      bar.trades += stats.trades;
      // The largest trade is a maximum over minutes and sources, where the other fields are sums.
      bar.max_trade_usd = std::max(bar.max_trade_usd, stats.max_trade_usd);
    });
  });
  if (!walked) {
    return std::unexpected(walked.error());
  }
  return bars;
}

std::vector<VenueShare> window_stats(const FlowState& state, std::int64_t length, std::int64_t start,
                                     std::int64_t row_lo, std::int64_t row_hi, std::int64_t group,
                                     std::uint32_t mask) {
  std::array<double, source_count> volumes{};
  std::array<bool, source_count> seen{};
  double total = 0;
  // The saturating end lets a very long length mean everything from start on, without overflow.
  const auto [first, last] = minutes_in(state, start, types::sat_add(start, length));
  for (auto minute = first; minute != last; ++minute) {
    minute->second.cells.for_each([&](std::uint64_t key, const CellVolume& cell) {
      const types::SourceId source = cell_source(key);
      // Rows are grouped before the test, so row_lo and row_hi are grouped rows too, both
      // inclusive.
      const std::int64_t row = types::grouped_row(cell_row(key), group);
      if (!types::mask_selects(mask, source) || row < row_lo || row > row_hi) {
        return;
      }
      const double volume = static_cast<double>(cell.sell) + static_cast<double>(cell.buy);
      volumes[source] += volume;
      // Tracked apart from the volume, so a source whose cells sum to 0 is still listed, with a
      // share of 0, when others traded.
      seen[source] = true;
      total += volume;
    });
  }
  std::vector<VenueShare> shares;
  // Written as a negation so that a NaN total also returns empty, before the division.
  if (!(total > 0)) {
    return shares;
  }
  for (types::SourceId source = 0; source < source_count; ++source) {
    if (seen[source]) {
      shares.emplace_back(source, volumes[source] / total);
    }
  }
  // strong_order ranks every double, NaN included, so the comparison stays valid for sort. Volumes
  // of 2 and 6 come out as 0.75, then 0.25; equal shares have no promised order.
  std::ranges::sort(shares, [](const VenueShare& a, const VenueShare& b) {
    return std::strong_order(a.second, b.second) > 0;
  });
  return shares;
}

}  // namespace flow

}  // namespace kestrune::aggregate
