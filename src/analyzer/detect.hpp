// The move detector: every up and down move of at least min_pct percent that reaches its threshold within
// max_bars bars of its start, each anchored at the extreme bar before the threshold and measured to its
// extreme within the limit; and the hourly realised volatility sampled around moves.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "analyzer/binance_rows.hpp"
#include "analyzer/run_records.hpp"

namespace kestrune::analyzer {

// Range extremes over one series in O(1) after an O(n log w) build for ranges of up to w bars, so the scan stays
// near linear on quiet data instead of walking max_bars bars from every candidate start. NaN values never win.
class ExtremeTable {
 public:
  ExtremeTable(std::span<const Kline> klines, bool highs, bool maximum,
               std::size_t max_width = std::numeric_limits<std::size_t>::max());
  // The index of the extreme in [first, last], the earliest on ties; first <= last < size, at most max_width bars.
  std::size_t best(std::size_t first, std::size_t last) const;
  double value(std::size_t index) const { return values_[index]; }

 private:
  bool better(std::uint32_t a, std::uint32_t b) const;

  std::vector<double> values_;  // NaN replaced by the worst value
  bool maximum_;
  std::vector<std::vector<std::uint32_t>> levels_;  // levels_[k][i]: the best of [i, i + 2^k)
};

// The highest highs and lowest lows of one series, shared by the up and the down scan.
struct ExtremeTables {
  explicit ExtremeTables(std::span<const Kline> klines, std::size_t max_width = std::numeric_limits<std::size_t>::max())
      : highs(klines, /*highs=*/true, /*maximum=*/true, max_width),
        lows(klines, /*highs=*/false, /*maximum=*/false, max_width) {}
  ExtremeTable highs;
  ExtremeTable lows;
};

// One direction's scan over one series: the reference prices (lows up, highs down), the threshold side and
// the extremes the anchors and peaks are taken from. The tables must outlive it.
struct ScanContext {
  ScanContext(std::span<const Kline> klines, double threshold, std::uint64_t max_bars, bool down,
              const ExtremeTables& tables)
      : klines(klines),
        threshold(threshold),
        max_bars(max_bars),
        down(down),
        reach(down ? tables.lows : tables.highs),
        anchor(down ? tables.highs : tables.lows) {}

  std::span<const Kline> klines;
  double threshold;  // min_pct / 100
  std::uint64_t max_bars;
  bool down;
  const ExtremeTable& reach;   // highs (up) or lows (down): what reaches the threshold and the peak
  const ExtremeTable& anchor;  // lows (up) or highs (down): the start
};

// The first bar after `start` and within max_bars of it whose high reaches (1 + t) x low[start] (up) or whose
// low reaches (1 - t) x high[start] (down), equality included.
std::optional<std::size_t> first_threshold_bar(const ScanContext& scan, std::size_t start);

std::vector<Move> scan_direction(std::span<const Kline> klines, double min_pct, std::uint64_t max_bars, bool down);

// Up moves and down moves by start, the up move first at one start.
std::vector<Move> find_moves(std::span<const Kline> klines, double min_pct, std::uint64_t max_bars);

// ln(b / a) of each neighbouring pair of closes, skipping pairs with a value not above 0.
std::vector<double> log_returns(std::span<const double> closes);

// The sample deviation of the hourly log returns, annualised over 8760 hours, in percent; none from fewer
// than 6 returns.
std::optional<double> hourly_volatility_pct(std::span<const double> closes);

}  // namespace kestrune::analyzer
