/*
 * Answers a Binance futures history ask with generated rows: the path picks a series, grid picks
 * its five-minute times and time_rows writes one JSON row per time. Values come from the ask's own
 * now_ms and nothing is stored between asks, so the same ask gives the same text. An unknown
 * symbol, another host or an unlisted path yields no answer.
 */
#include "binance_series_fake.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fake_symbols.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::int64_t step_ms = 300'000;
constexpr std::int64_t premium_rows = 3000;
constexpr std::int64_t default_limit = 500;
constexpr std::int64_t ratio_span_ms = 2 * 86'400'000;

// Both ends are strict, so a point exactly 150 or 30 minutes ago lies outside the short gap and is
// served.
bool in_gap(std::int64_t ts, std::int64_t now_ms, OiGap gap) {
  return ts > now_ms - gap.from_ago_ms && ts < now_ms - gap.to_ago_ms;
}

// Times on the 5-minute grid from `first` to `last`, at most `limit` of the newest, ascending.
std::vector<std::int64_t> grid(std::int64_t first, std::int64_t last, std::int64_t limit, auto keep) {
  std::vector<std::int64_t> times;
  // Dividing and multiplying rounds down to the grid: 1000000 becomes 900000. Walking back from
  // the newest time makes the limit drop the oldest ones, and times that keep rejects do not count
  // against it. A limit of zero or less gives an empty list.
  for (std::int64_t ts = last / step_ms * step_ms; ts >= first && std::ssize(times) < limit; ts -= step_ms) {
    if (keep(ts)) {
      times.push_back(ts);
    }
  }
  std::ranges::reverse(times);
  return times;
}

// One base unit more every five minutes since the history's start, at 50000 USD a unit.
std::string oi_history(const RestAsk& ask, std::string_view symbol) {
  const auto start = ask.now_ms - oi_history_span_ms;
  const auto end = std::min(ask.number("endTime", ask.now_ms), ask.now_ms);
  const auto times = grid(start, end, ask.number("limit", default_limit), [&](std::int64_t ts) {
    return !in_gap(ts, ask.now_ms, oi_short_gap) && !in_gap(ts, ask.now_ms, oi_long_gap);
  });
  return time_rows(times, [&](std::int64_t ts) {
    // Grid times lie exactly one step apart, so the rounded quotient rises by one a step even when
    // start is off the grid, and it keeps counting across a gap.
    const auto base = 1000 + (ts - start) / step_ms;
    return fmt::format(R"({{"symbol":"{}","sumOpenInterest":"{}","sumOpenInterestValue":"{}","timestamp":{}}})", symbol,
                       base, base * 50000, futures_data_stamp(ts));
  });
}

std::string ratio_history(const RestAsk& ask, std::string_view symbol, std::string_view ratio) {
  const auto end = std::min(ask.number("endTime", ask.now_ms), ask.now_ms);
  const auto times = grid(ask.now_ms - ratio_span_ms, end, ask.number("limit", default_limit), [](std::int64_t) { return true; });
  return time_rows(times, [&](std::int64_t ts) {
    return fmt::format(R"({{"symbol":"{}","longShortRatio":"{}","longAccount":"0.5","shortAccount":"0.5","timestamp":{}}})",
                       symbol, ratio, futures_data_stamp(ts));
  });
}

// A steady premium of 0.0001, which the funding estimate turns into 0.01 % per 8 hours.
std::string premium_klines(const RestAsk& ask) {
  const auto last = ask.now_ms - premium_end_ago_ms;
  const auto end = std::min(ask.number("endTime", last), last);
  const auto times = grid(last - premium_rows * step_ms, end, ask.number("limit", default_limit), [](std::int64_t) { return true; });
  return time_rows(times, [](std::int64_t ts) {
    return fmt::format(R"([{},"0.0001","0.0001","0.0001","0.0001","0",{},"0",12,"0","0","0"])", ts, ts + step_ms - 1);
  });
}

constexpr std::string_view ratio_prefix = "/futures/data/";
struct RatioSeries {
  std::string_view name;
  std::string_view ratio;
};
constexpr RatioSeries ratio_series[] = {
    {"globalLongShortAccountRatio", "1.0000"}, {"topLongShortAccountRatio", "3.0000"}, {"topLongShortPositionRatio", "0.0000"}};

}  // namespace

std::string futures_data_stamp(std::int64_t ts) {
  // 600000 is step 2 and comes out bare, 900000 is step 3 and comes out quoted; callers therefore
  // put no quotes around it.
  return ts / step_ms % 2 == 0 ? std::to_string(ts) : fmt::format(R"("{}")", ts);
}

std::optional<std::string> binance_series_rest(const RestAsk& ask) {
  const auto* symbol = find_fake_symbol(ask.param("symbol"));
  if (symbol == nullptr || ask.host != "fapi.binance.com") {
    return std::nullopt;
  }
  if (ask.path == "/fapi/v1/premiumIndexKlines") {
    return premium_klines(ask);
  }
  if (ask.path == "/futures/data/openInterestHist") {
    return oi_history(ask, symbol->symbol);
  }
  // The positioning reads of the statistics ask for the newest row alone; the venue fake answers those.
  if (ask.number("limit", 0) == 1 || !ask.path.starts_with(ratio_prefix)) {
    return std::nullopt;
  }
  // The prefix test above keeps this substr in range; it would throw on a path shorter than the
  // prefix.
  const auto name = ask.path.substr(ratio_prefix.size());
  for (const auto& series : ratio_series) {
    if (name == series.name) {
      return ratio_history(ask, symbol->symbol, series.ratio);
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::e2e
