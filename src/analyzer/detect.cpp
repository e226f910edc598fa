/*
 * Finds price moves in a candle series and computes the volatility of a list of closes. find_moves
 * builds one pair of extreme tables, scans the series upward and downward with them and merges the
 * results by start. Within a scan a cursor walks forward: first_threshold_bar tests the bar under
 * it by binary search over range extremes, the start is then moved to the anchor bar, and the
 * cursor jumps past the move found. The tables must be wide enough for the bar limit plus the
 * start bar, which query_width supplies.
 */
#include "analyzer/detect.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kestrune::analyzer {

ExtremeTable::ExtremeTable(std::span<const Kline> klines, bool highs, bool maximum, std::size_t max_width)
    : maximum_(maximum) {
  // A comparison with NaN is false both ways, so a NaN left in place would win or lose by its
  // position; an infinity on the losing side loses to every finite value.
  const double worst = maximum ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  values_.reserve(klines.size());
  for (const auto& k : klines) {
    const double v = highs ? k.high : k.low;
    values_.push_back(std::isnan(v) ? worst : v);
  }
  if (values_.empty()) return;
  levels_.emplace_back(values_.size());
  for (std::uint32_t i = 0; i < values_.size(); ++i) levels_[0][i] = i;
  // Levels up to the widest range asked: a query of w bars reads two entries of level floor(log2 w).
  const std::size_t widest = std::min(values_.size(), max_width);
  // A level joins two neighbouring halves of the level below. Five bars with no width limit give
  // widths 2 and 4, with 4 and 2 entries.
  for (std::size_t width = 2; width <= widest; width *= 2) {
    const auto& below = levels_.back();
    std::vector<std::uint32_t> level(values_.size() - width + 1);
    for (std::size_t i = 0; i < level.size(); ++i) {
      const auto a = below[i];
      const auto b = below[i + width / 2];
      level[i] = better(b, a) ? b : a;
    }
    levels_.push_back(std::move(level));
  }
}

bool ExtremeTable::better(std::uint32_t a, std::uint32_t b) const {
  return maximum_ ? values_[a] > values_[b] : values_[a] < values_[b];
}

std::size_t ExtremeTable::best(std::size_t first, std::size_t last) const {
  // Bars 3 to 8 are six bars, so k is 2 and the entries read start at 3 and 5, covering 3..6 and
  // 5..8.
  const auto k = static_cast<std::size_t>(std::bit_width(last - first + 1) - 1);
  const auto a = levels_[k][first];
  const auto b = levels_[k][last + 1 - (std::size_t{1} << k)];
  // The two halves overlap, so on equal values the earlier index is the earliest of the range.
  return better(b, a) ? b : a;
}

namespace {

double reference(const ScanContext& scan, std::size_t i) {
  return scan.down ? scan.klines[i].high : scan.klines[i].low;
}

// One past the last bar within max_bars of start.
std::size_t limit_end(const ScanContext& scan, std::size_t start) {
  const std::size_t n = scan.klines.size();
  // Compared with the bars that remain instead of added first, so a huge max_bars cannot overflow;
  // start must lie inside the series.
  return scan.max_bars >= n - start ? n : static_cast<std::size_t>(start + scan.max_bars + 1);
}

bool reaches(const ScanContext& scan, double value, double target) {
  return scan.down ? value <= target : value >= target;
}

}  // namespace

std::optional<std::size_t> first_threshold_bar(const ScanContext& scan, std::size_t start) {
  const std::size_t end = limit_end(scan, start);
  if (start + 1 >= end) return std::nullopt;
  const double ref = reference(scan, start);
  const double target = scan.down ? (1 - scan.threshold) * ref : (1 + scan.threshold) * ref;
  auto extreme_to = [&](std::size_t last) { return scan.reach.value(scan.reach.best(start + 1, last)); };
  if (!reaches(scan, extreme_to(end - 1), target)) return std::nullopt;
  // The extreme of [start + 1, last] reaches the target from some last on: find the least such last.
  std::size_t lo = start + 1;
  std::size_t hi = end - 1;
  // The running extreme only moves towards the target, so the test flips once, and the check above
  // made sure that it does. With highs 101, 103, 106, 104 at bars 1 to 4 and a target of 105, mid
  // 2 fails, mid 3 passes and 3 is returned.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (reaches(scan, extreme_to(mid), target))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

namespace {

// A scan's ranges span a start and at most max_bars bars after it.
std::size_t query_width(std::uint64_t max_bars) {
  return max_bars >= std::numeric_limits<std::size_t>::max() ? max_bars : static_cast<std::size_t>(max_bars) + 1;
}

bool scannable(std::span<const Kline> klines) {
  // Table entries are 32-bit indices, and a move needs a bar after its start.
  return klines.size() >= 2 && klines.size() <= std::numeric_limits<std::uint32_t>::max();
}

std::vector<Move> scan_with(std::span<const Kline> klines, double min_pct, std::uint64_t max_bars, bool down,
                            const ExtremeTables& tables) {
  std::vector<Move> moves;
  const ScanContext scan(klines, min_pct / 100, max_bars, down, tables);
  std::size_t c = 0;
  while (c < klines.size()) {
    // Written as a negation so that a NaN reference is skipped along with zero and negative ones.
    if (!(reference(scan, c) > 0)) {
      ++c;
      continue;
    }
    const auto h = first_threshold_bar(scan, c);
    if (!h) {
      ++c;
      continue;
    }
    // The extreme of c .. h, earliest on ties: h itself only when strictly beyond the others.
    const std::size_t start = scan.anchor.best(c, *h);
    // A lower low (or higher high) brings the target closer, so the hit is searched again from the
    // new start. The fallback serves a start that moved to h itself with no later bar reaching its
    // target.
    const std::size_t hit = first_threshold_bar(scan, start).value_or(*h);
    const std::size_t peak = scan.reach.best(start, limit_end(scan, start) - 1);
    const double from = reference(scan, start);
    const double to = down ? klines[peak].low : klines[peak].high;
    moves.push_back(Move{.start = klines[start].open_time,
                         .end = klines[hit].open_time,
                         .peak = klines[peak].open_time,
                         .from = from,
                         .to = to,
                         .pct = (to / from - 1) * 100,
                         .dir = static_cast<std::uint8_t>(down ? 1 : 0)});
    // The peak can lie before the hit, because its range includes the start bar. Going past the
    // later of the two keeps moves of one direction from sharing bars and always advances the
    // cursor.
    c = std::max(hit, peak) + 1;
  }
  return moves;
}

}  // namespace

std::vector<Move> scan_direction(std::span<const Kline> klines, double min_pct, std::uint64_t max_bars, bool down) {
  if (!scannable(klines)) return {};
  return scan_with(klines, min_pct, max_bars, down, ExtremeTables(klines, query_width(max_bars)));
}

std::vector<Move> find_moves(std::span<const Kline> klines, double min_pct, std::uint64_t max_bars) {
  if (!scannable(klines)) return {};
  const ExtremeTables tables(klines, query_width(max_bars));
  auto moves = scan_with(klines, min_pct, max_bars, false, tables);
  auto downs = scan_with(klines, min_pct, max_bars, true, tables);
  moves.insert(moves.end(), downs.begin(), downs.end());
  std::stable_sort(moves.begin(), moves.end(),
                   [](const Move& a, const Move& b) { return a.start != b.start ? a.start < b.start : a.dir < b.dir; });
  return moves;
}

std::vector<double> log_returns(std::span<const double> closes) {
  std::vector<double> returns;
  // One bad close costs both pairs it belongs to: 100, 0, 110 gives no return at all.
  for (std::size_t i = 1; i < closes.size(); ++i)
    if (closes[i - 1] > 0 && closes[i] > 0) returns.push_back(std::log(closes[i] / closes[i - 1]));
  return returns;
}

std::optional<double> hourly_volatility_pct(std::span<const double> closes) {
  const auto returns = log_returns(closes);
  if (returns.size() < 6) return std::nullopt;
  double mean = 0;
  for (double r : returns) mean += r;
  mean /= static_cast<double>(returns.size());
  double squares = 0;
  for (double r : returns) squares += (r - mean) * (r - mean);
  const double variance = squares / static_cast<double>(returns.size() - 1);
  // The first factor is the square root of 8760, as deviation grows with the root of time: an
  // hourly deviation of 0.01 gives about 93.6.
  return std::sqrt(variance) * 93.59487165438073 * 100;
}

}  // namespace kestrune::analyzer
