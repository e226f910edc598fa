/*
 * Folds aggregated trades into one-minute footprint bars. The tick and row size are fixed when a
 * ReplayBars is built; add then sorts each trade into a map of minutes and, inside the minute, a
 * map of price rows, and the bars are copied out at the end. Merging replay windows and writing a
 * signal as JSON use none of that state.
 */
#include "analyzer/replay_bars.hpp"

#include <algorithm>
#include <cmath>

#include "analyzer/row_assembly.hpp"
#include "types/checked_math.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {

namespace json = boost::json;
using types::minute_ms;

AggTradeRow read_agg_trade(const json::value& element) {
  auto assembly = agg_trade_rows();
  // KeepTrade answers a failed read with a default row, never with none, and the dereference
  // relies on that.
  return *adapters::assemble(assembly, element);
}

std::int64_t row_size_for(std::span<const Kline> klines, double tick) {
  if (klines.empty() || !(tick > 0)) return 1;
  std::vector<double> ranges;
  ranges.reserve(klines.size());
  for (const auto& k : klines) ranges.push_back(k.high - k.low);
  // With an even number of candles this picks the upper of the two middle ranges.
  const auto middle = ranges.begin() + static_cast<std::ptrdiff_t>(ranges.size() / 2);
  std::nth_element(ranges.begin(), middle, ranges.end());
  const double x = *middle / (tick * 25);
  // Written as a negation so that NaN also gives 1; the bound ensures that the loop below ends, as
  // 5e9 is itself a step.
  if (!(x <= 5e9)) return 1;
  // A median range of 30 at tick 0.1 gives x = 12, so 1, 2, 5 and 10 are passed over and 20 is
  // returned.
  for (std::int64_t decade = 1;; decade *= 10)
    for (std::int64_t step : {1, 2, 5})
      if (static_cast<double>(step * decade) >= x) return step * decade;
}

std::int64_t replay_level(double price, double tick, std::int64_t row_size) {
  const auto ticks = types::saturating_cast<std::int64_t>(std::round(price / tick));
  // At tick 0.1 and row size 20, a price of 100.7 is 1007 ticks and falls in row 50, which spans
  // ticks 1000 to 1019. A row size below 2 counts as 1, which also rules out division by zero.
  return types::floor_div(ticks, row_size >= 2 ? row_size : 1);
}

ReplayBars::ReplayBars(double tick, std::int64_t row_size) : tick_(tick), row_size_(row_size) {}

// Open is the first trade added to a minute and close the last, whatever their times, so trades
// must be added in order.
void ReplayBars::add(const ReplayTrade& trade) {
  // Saturating, as a time near the earliest would overflow its minute.
  const std::int64_t minute = types::sat_mul(types::floor_div(trade.time, minute_ms), minute_ms);
  auto [it, fresh] = minutes_.try_emplace(minute);
  auto& bar = it->second.bar;
  if (fresh) {
    bar.open = bar.high = bar.low = bar.close = trade.price;
    bar.t = minute;
  } else {
    if (!std::isnan(trade.price)) {
      bar.high = std::max(*bar.high, trade.price);
      bar.low = std::min(*bar.low, trade.price);
    }
    bar.close = trade.price;
  }
  auto& level = it->second.levels[replay_level(trade.price, tick_, row_size_)];
  // A sell of 3 and then a buy of 5 leave delta at 2 and vol at 8.
  if (trade.buyer_maker) {
    level.first += trade.qty;
    bar.delta -= trade.qty;
  } else {
    level.second += trade.qty;
    bar.delta += trade.qty;
  }
  bar.vol += trade.qty;
  bar.src_vol += trade.qty;
  bar.src0_vol += trade.qty;
}

std::vector<aggregate::FlowBar> ReplayBars::bars_in_time_order() const {
  std::vector<aggregate::FlowBar> out;
  out.reserve(minutes_.size());
  for (const auto& [minute, entry] : minutes_) {
    out.push_back(entry.bar);
    // Rows are filled in only here, on the copy, so the call can be repeated between trades.
    out.back().rows.reserve(entry.levels.size());
    for (const auto& [row, volumes] : entry.levels) out.back().rows.push_back(row, volumes.first, volumes.second);
  }
  return out;
}

std::vector<aggregate::FlowBar> build_replay_bars(std::span<const ReplayTrade> trades, double tick,
                                                  std::int64_t row_size) {
  ReplayBars bars(tick, row_size);
  for (const auto& trade : trades) bars.add(trade);
  return bars.bars_in_time_order();
}

std::vector<ReplayStretch> replay_stretches(std::vector<TradeWindow> windows) {
  std::ranges::sort(windows, {}, [](const TradeWindow& w) { return std::pair(w.from, w.to); });
  std::vector<ReplayStretch> stretches;
  for (const auto& w : windows) {
    // Sorting by start makes the last stretch the only one a window can touch. [0, 30], [30, 60]
    // and [70, 80] become [0, 60] with count 2 and [70, 80] with count 1.
    if (!stretches.empty() && w.from <= stretches.back().to) {
      // The maximum matters when a window lies wholly inside the stretch and ends before it.
      stretches.back().to = std::max(stretches.back().to, w.to);
      ++stretches.back().count;
    } else {
      stretches.push_back({w.from, w.to, 1});
    }
  }
  return stretches;
}

json::object signal_object(const aggregate::Signal& signal) {
  // JSON has no form for NaN or infinity.
  auto finite_or_null = [](double v) { return std::isfinite(v) ? json::value(v) : json::value(nullptr); };
  json::object out;
  out["hi"] = finite_or_null(signal.price_hi);
  out["kind"] = aggregate::kind_text(signal.kind);
  out["lo"] = finite_or_null(signal.price_lo);
  out["side"] = aggregate::side_text(signal.side);
  out["strength"] = static_cast<std::uint64_t>(signal.strength);
  out["strong"] = signal.strong;
  out["t"] = signal.bar_t;
  return out;
}

}  // namespace kestrune::analyzer
