// A rolling record of every forced liquidation on Binance USD-M futures: one task for the process reads the
// all-market liquidation stream into the market store's liqs table, keeps three days of rows, and
// reconnects whenever its connection fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "store/store.hpp"
#include "types/clock.hpp"

namespace kestrune::hub {

// Smaller liquidations are not worth showing, and would fill the table.
inline constexpr double min_liquidation_usd = 1000;
inline constexpr std::int64_t liquidation_retention_ms = 259200000;  // 72 hours
inline constexpr std::int64_t liquidation_prune_every_ms = 3600000;

struct Liquidation {
  std::string symbol;
  int side = 0;  // 1 for a "SELL" order: a liquidated long
  double px = 0;
  double qty = 0;
  std::int64_t ts = 0;
  bool operator==(const Liquidation&) const = default;
};

// The order of one combined-stream frame ("o" in "data"): average price and filled quantity, else the
// order's; its trade time, else `now_ms`. None for a frame that is not JSON, an order without a symbol,
// a price or quantity not above 0, or a value below min_liquidation_usd.
std::optional<Liquidation> read_liquidation(std::string_view frame, std::int64_t now_ms);

// Runs on the caller's task until that is cancelled (the hub's stop); what it stores goes through `store`,
// and `clock` must outlive it. Store failures lose that liquidation only.
boost::asio::awaitable<void> run_liquidation_stream(std::shared_ptr<store::Store> store, const types::Clock& clock);

}  // namespace kestrune::hub
