/*
 * Folds one-minute candles into longer bars and writes bars as JSON rows. Each minute is floored
 * to its bar's start and either opens a new bar or is merged into the last one.
 */
#include "bt/candles.hpp"

#include <cmath>

namespace kestrune::bt {
namespace {

boost::json::value finite_or_null_number(double value) {
  if (!std::isfinite(value)) {
    return nullptr;
  }
  return value;
}

}  // namespace

// Division truncates towards zero, so an inexact negative quotient is one too high: t = -1 with
// 60000 ms bars gives 0, corrected to -1, hence -60000.
std::int64_t bar_start(std::int64_t t, std::int64_t bar_ms) {
  auto quotient = t / bar_ms;
  if (t % bar_ms != 0 && (t < 0) != (bar_ms < 0)) {
    --quotient;
  }
  return quotient * bar_ms;
}

void CandleAggregator::push(const Candle& minute) {
  // With a limit of 180000 the minute opening at 120000 still counts, one opening at 120001 does
  // not.
  if (minute.open_time > limit_ms_ - minute_ms) {
    return;
  }
  const auto bucket = bar_start(minute.open_time, bar_ms_);
  // A gap in the minutes adds no empty bars. The first minute supplies the bar's open, even when
  // it is not at the bar's start.
  if (bars_.empty() || bars_.back().open_time != bucket) {
    bars_.push_back(minute);
    bars_.back().open_time = bucket;
    return;
  }
  auto& bar = bars_.back();
  // A NaN high or low fails both comparisons and so never replaces the bar's.
  if (minute.h > bar.h) {
    bar.h = minute.h;
  }
  if (minute.l < bar.l) {
    bar.l = minute.l;
  }
  bar.c = minute.c;
  bar.volume += minute.volume;
  bar.quote_volume += minute.quote_volume;
  bar.taker_buy_base += minute.taker_buy_base;
  bar.taker_buy_quote += minute.taker_buy_quote;
  bar.trades += minute.trades;
}

std::vector<Candle> aggregate_bars(std::span<const Candle> minutes, std::int64_t bar_ms, std::int64_t limit_ms) {
  CandleAggregator fold(bar_ms, limit_ms);
  for (const auto& minute : minutes) {
    fold.push(minute);
  }
  // bars() returns a reference, so without the move the whole vector would be copied.
  return std::move(fold.bars());
}

boost::json::array candles_to_json_rows(std::span<const Candle> candles) {
  boost::json::array rows;
  rows.reserve(candles.size());
  for (const auto& bar : candles) {
    // JSON has no NaN or infinity, hence the null for such a number.
    rows.push_back(boost::json::array{bar.open_time, finite_or_null_number(bar.o), finite_or_null_number(bar.h),
                                      finite_or_null_number(bar.l), finite_or_null_number(bar.c),
                                      finite_or_null_number(bar.quote_volume)});
  }
  return rows;
}

}  // namespace kestrune::bt
