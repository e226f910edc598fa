// The measurement of one window of a coin, a move or a quiet control window: the move document (5-minute
// candles, 10-minute market rows, perpetual and spot CVD, on-chain alerts, unlocks of the next 7 days, the
// footprint result and the values at the start) and the feature flags of the 30 minutes before its start.
// Pure computation over the coin's fetched history and two reads of the stored on-chain alerts; it never
// fails: missing data gives null members and absent flags. The document is written straight to its stored text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyzer/binance_rows.hpp"
#include "analyzer/run_records.hpp"
#include "analyzer/symbol_history.hpp"

namespace kestrune::analyzer {

// The stored "onchain" feed: the data texts of a symbol's rows in [from, to) in time order, and the number of
// rows of every symbol in [from, to). A failed read answers nothing and 0.
struct OnchainReads {
  std::function<std::vector<std::string>(const std::string& symbol, std::int64_t from_ms, std::int64_t to_ms)> range;
  std::function<std::int64_t(std::int64_t from_ms, std::int64_t to_ms)> count;
};

struct WindowMeasure {
  // Compact JSON, keys in byte order at every level; a move's carries its flags under "features".
  std::string document;
  std::map<std::string, bool> features;
  std::string footprint_status;  // as the document writes it
};

// Wilder's 14-hour RSI over the closed hourly closes and the last closed minute's close at x_ms.
std::optional<double> rsi_1h_at(std::span<const Kline> hourly, std::span<const Kline> minutes, std::int64_t x_ms);

// t_ms: the window's start; `moves`: every move the run found for the coin; now_ms: the wall clock, for the
// age of the trades Binance still serves.
WindowMeasure measure_window(const SymbolHistory& history, std::int64_t t_ms, const std::optional<Move>& move,
                             std::span<const Move> moves, const UniverseEntry& entry, const RunContext& run,
                             const OnchainReads& onchain, std::int64_t now_ms);

}  // namespace kestrune::analyzer
