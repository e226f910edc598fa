// The all-market stream of forced liquidations that the program records: Binance USD-M's liquidation orders,
// one per frame, read into plain records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::adapters {

struct Liquidation {
  std::string symbol;
  int side = 0;  // 1 for a "SELL" order: a liquidated long
  double px = 0;
  double qty = 0;
  std::int64_t ts = 0;
  bool operator==(const Liquidation&) const = default;
};

// The stream of every symbol's liquidation orders.
std::string liquidation_stream_url();

// The order of one combined-stream frame ("o" in "data"): average price and filled quantity, else the order's;
// its trade time, else `now_ms`. None for a frame that is not JSON, an order without a symbol, or a price or
// quantity not above 0.
std::optional<Liquidation> read_liquidation_frame(std::string_view frame, std::int64_t now_ms);

}  // namespace kestrune::adapters
