// The trainer's candle record and the fold of ascending one-minute candles into bars of a timeframe.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <boost/json/array.hpp>

namespace kestrune::bt {

inline constexpr std::int64_t minute_ms = 60000;

// One bar of any length, the row form of the database's candle tables; it covers [open_time, open_time + length).
struct Candle {
  std::int64_t open_time = 0;
  double o = 0;
  double h = 0;
  double l = 0;
  double c = 0;
  double volume = 0;
  double quote_volume = 0;
  double taker_buy_base = 0;
  double taker_buy_quote = 0;
  std::int64_t trades = 0;

  bool operator==(const Candle&) const = default;
};

// Start of the bar of length `bar_ms` that holds `t`, flooring towards minus infinity.
std::int64_t bar_start(std::int64_t t, std::int64_t bar_ms);

class CandleAggregator {
public:
  // `bar_ms` is never zero; only minutes that closed by `limit_ms` are folded.
  CandleAggregator(std::int64_t bar_ms, std::int64_t limit_ms) : bar_ms_(bar_ms), limit_ms_(limit_ms) {}

  // Only the last bar is compared, so the input must be ascending.
  void push(const Candle& minute);
  std::vector<Candle>& bars() { return bars_; }

private:
  std::vector<Candle> bars_;
  std::int64_t bar_ms_;
  std::int64_t limit_ms_;
};

std::vector<Candle> aggregate_bars(std::span<const Candle> minutes, std::int64_t bar_ms, std::int64_t limit_ms);

// Each bar as [open_time, o, h, l, c, quote_volume], a number that is not finite as null: the journal's rows.
boost::json::array candles_to_json_rows(std::span<const Candle> candles);

}  // namespace kestrune::bt
