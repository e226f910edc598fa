// The trade replay of one coin: its windows' stretches of Binance perpetual aggregated trades, fetched in
// one-hour slices by time and continued by trade id when a page is full, folded into minute bars and run
// through the footprint detector. Each stretch is bounded by its windows' page allowance and the run's trade
// budget; only a cancel fails the replay, every other failure degrades one stretch's window.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "aggregate/signal_config.hpp"
#include "analyzer/binance_rows.hpp"
#include "analyzer/replay_bars.hpp"
#include "analyzer/run_records.hpp"

namespace kestrune::analyzer {

inline constexpr std::string_view trade_budget_used_text = "the run's trade budget was used up";

// The replay of one stretch. status: "ok", "truncated" (stopped by a limit or an unusable page), "no_trades",
// "skipped" (the budget was used up before it began) or "error" (note: the failed page's error).
struct FootprintWindow {
  std::string note;
  std::vector<boost::json::value> signals;  // objects, kept as values for the measurement to read in place
  std::string status;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t covered_to = 0;  // trades were obtained up to here
  std::uint64_t trades = 0;
  std::int64_t group = 0;       // row size in ticks
  bool operator==(const FootprintWindow&) const = default;
};

// What a coin's replay reads besides the network; the spans and the symbol must outlive the await.
struct ReplaySource {
  std::string_view symbol;
  double tick = 0;
  std::uint64_t max_trade_pages = 0;  // per window; a stretch of n windows may use n times as many
  const aggregate::SignalConfig* signals = nullptr;
  std::span<const Kline> minute_klines;  // the perpetual one-minute candles, for the row size
};

// One stretch; the error is "cancelled" alone.
boost::asio::awaitable<std::expected<FootprintWindow, std::string>> replay_stretch(FetchContext& ctx,
                                                                                   ReplayStretch stretch,
                                                                                   ReplaySource source);

// Every stretch of the items' trade windows (those whose lead-in lies after horizon_ms), in order.
boost::asio::awaitable<std::expected<std::vector<FootprintWindow>, std::string>> replay_footprint(
    FetchContext& ctx, std::vector<WindowItem> items, std::int64_t horizon_ms, ReplaySource source);

}  // namespace kestrune::analyzer
