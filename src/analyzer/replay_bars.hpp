// The footprint rebuilt from Binance's aggregated trades: trades folded into one-minute bars as pages arrive
// (so memory follows the minutes and price rows of a stretch, not its trades), the row size a coin's minute
// ranges call for, the stretches that overlapping replay windows merge into, and the JSON form of a signal.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "aggregate/bars.hpp"
#include "aggregate/signal.hpp"
#include "analyzer/binance_rows.hpp"
#include "analyzer/series_slices.hpp"

namespace kestrune::analyzer {

struct ReplayTrade {
  std::int64_t time = 0;  // "T"
  double price = 0;       // "p"
  double qty = 0;         // "q"
  bool buyer_maker = false;  // "m": an aggressive sell
  bool operator==(const ReplayTrade&) const = default;
};

// One element of an aggTrades page: "T" and "a" as integers within 64 bits (else 0), "p" and "q" as decimal
// texts (else 0), "m" as a boolean (else false).
struct AggTradeRow {
  ReplayTrade trade;
  std::int64_t id = 0;  // "a"
  bool has_id = false;  // "a" read; a continuation from an unread id would restart the whole history
  bool operator==(const AggTradeRow&) const = default;
};
AggTradeRow read_agg_trade(const boost::json::value& element);

// Footprint rows of the median one-minute range over 25, in ticks, raised to the next 1-2-5 step; 1 without
// candles, for a tick not above 0, or past 5e9.
std::int64_t row_size_for(std::span<const Kline> klines, double tick);

// floor(nearest(price / tick) / row_size), halves away from zero and saturating; a NaN quotient is row 0.
std::int64_t replay_level(double price, double tick, std::int64_t row_size);

class ReplayBars {
 public:
  ReplayBars(double tick, std::int64_t row_size);
  void add(const ReplayTrade& trade);
  // The bars in minute order, for the detector.
  std::vector<aggregate::FlowBar> bars_in_time_order() const;

 private:
  struct Minute {
    aggregate::FlowBar bar;
    std::map<std::int64_t, std::pair<double, double>> levels;  // (sell, buy)
  };
  double tick_;
  std::int64_t row_size_;
  std::map<std::int64_t, Minute> minutes_;
};

// All trades of a list folded at once.
std::vector<aggregate::FlowBar> build_replay_bars(std::span<const ReplayTrade> trades, double tick,
                                                  std::int64_t row_size);

// Windows merged in (from, to) order: one that starts at or before a stretch's end extends it and adds its
// page allowance.
struct ReplayStretch {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::uint64_t count = 0;
  bool operator==(const ReplayStretch&) const = default;
};
std::vector<ReplayStretch> replay_stretches(std::vector<TradeWindow> windows);

// {"hi", "kind", "lo", "side", "strength", "strong", "t"}; prices that are not finite are null.
boost::json::object signal_object(const aggregate::Signal& signal);

}  // namespace kestrune::analyzer
