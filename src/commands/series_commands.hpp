// The chart's side panels and panes read from the hub's tables and the market store rather than from the
// minute flow: big trades, the tape, sub-minute candles, the live buffer's extent, instrument metadata,
// liquidations, funding and open interest. Thin reads: nothing is fetched and nothing stored.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "types/market_records.hpp"

namespace kestrune::hub {
class LiveTape;
class SettingsCell;
class SymbolRegistry;
}

namespace kestrune::store {
class Store;
}

namespace kestrune::commands {

inline constexpr std::uint64_t max_big_trades = 20000;
// Sub-minute candles are built from at most the last three days of one source's stored trades.
inline constexpr std::int64_t tick_candles_reach_ms = 259200000;
inline constexpr std::int64_t min_tick_candle_ms = 1000;
inline constexpr std::int64_t max_tick_candle_ms = 59999;
inline constexpr std::string_view sub_minute_only_text = "sub-minute timeframes only";

// Tape rows, oldest first; limit is cut to max_big_trades before the mask is applied.
std::expected<boost::json::value, std::string> big_trades(store::Store& store, std::string symbol, std::int64_t from,
                                                          std::int64_t to, double min_notional, std::uint32_t mask,
                                                          std::uint64_t limit);
// The last n trades of the live tape as tape rows, oldest first.
boost::json::value tape_snapshot(const hub::LiveTape& live, std::string symbol, std::uint64_t n);
// {"candles", "source"} from the stored trades of the symbol's price-source perpetual.
std::expected<boost::json::value, std::string> tick_candles(const hub::SymbolRegistry& symbols,
                                                            const hub::LiveTape& live, store::Store& store,
                                                            std::string symbol, std::int64_t tf_ms, std::int64_t from,
                                                            std::int64_t to);
// {"buffer_start", "minutes", "retention_days", "price_source", "live_start"}; zeros for an unwatched symbol.
// "live_start" is where the held trades of other markets than Binance's perpetual begin (before it, only
// loaded tick history), else this run's first live trade.
boost::json::value buffer_info(const hub::SymbolRegistry& symbols, const hub::SettingsCell& settings,
                               const hub::LiveTape& live, std::string symbol);
std::optional<types::SymbolMeta> symbol_meta(const hub::SymbolRegistry& symbols, std::string symbol);
// [{"src", "name", "meta"}] of every source that has the symbol.
boost::json::value symbol_metas(const hub::SymbolRegistry& symbols, std::string symbol);
// {"rows": [[ts, side, px, qty, usd]]}, side 1 for a liquidated long.
boost::json::value liquidations(store::Store& store, std::string symbol, std::int64_t from);
boost::json::value funding_series(store::Store& store, std::string symbol, std::int64_t from);
// Cleaned unless clean is false.
boost::json::value oi_series(store::Store& store, std::string symbol, std::int64_t from, std::optional<bool> clean);

}  // namespace kestrune::commands
