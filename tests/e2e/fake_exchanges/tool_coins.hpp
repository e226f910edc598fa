// The Binance USD-M perpetuals of the tool pages, served with --tool-coins beside the streamed symbols: one
// with a single scripted move for the move analyzer, three that the market scan flags (a short squeeze, high
// funding, a volume spike), one quiet, one below the scan's default volume, a TradFi contract and a symbol
// that no longer trades. Their minute prices follow from the time alone, so every kline interval, the
// aggregate trades and the statistics agree across requests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::e2e {

struct ToolCoin {
  std::string_view symbol;
  std::string_view contract_type = "PERPETUAL";
  std::string_view status = "TRADING";
  double price = 1;         // before any move
  double funding = 0.0001;  // lastFundingRate
  double global_ratio = 1;  // the accounts' long/short ratio
  double top_ratio = 1;     // the top traders' accounts and positions
  double quote_volume = 20'000'000;  // the 24-hour ticker's
  double daily_volume = 20'000'000;  // every daily kline's
  bool moves = false;                // the scripted move
  bool trainer = false;              // follows the trainer's path (trainer_path.hpp) instead of `price`
};

inline constexpr ToolCoin tool_coins[] = {
    {.symbol = "MOVEUSDT", .price = 1, .moves = true},
    {.symbol = "SQZUSDT", .price = 2, .global_ratio = 0.75, .top_ratio = 1.25},
    {.symbol = "FUNDUSDT", .price = 3, .funding = 0.0015},
    {.symbol = "SPIKEUSDT", .price = 4, .quote_volume = 50'000'000},
    {.symbol = "QUIETUSDT", .price = 5},
    {.symbol = "THINUSDT", .price = 6, .quote_volume = 1'000'000, .daily_volume = 1'000'000},
    {.symbol = "XAUUSDT", .contract_type = "TRADIFI_PERPETUAL", .price = 2000},
    {.symbol = "GONEUSDT", .status = "SETTLING", .price = 7},
};

// The move: quiet at the price, then a straight rise of move_pct percent over move_minutes from the minute
// move_start_ms, then quiet at the new level. Quiet prices wiggle by at most quiet_pct percent.
inline constexpr double move_pct = 6;
inline constexpr std::int64_t move_minutes = 10;
inline constexpr double quiet_pct = 0.2;
inline constexpr std::int64_t move_before_start_ms = 20 * 3'600'000;  // how long before the fakes' start
inline constexpr std::int64_t tool_history_ms = 30LL * 86'400'000;     // no klines or trades before this long ago
inline constexpr std::int64_t trades_per_minute = 4;

// Turns the coins on (off by default) and fixes the move's minute from the fakes' start.
void start_tool_coins(bool enabled, std::int64_t start_ms);
// The coins when turned on, else none.
std::span<const ToolCoin> served_tool_coins();
const ToolCoin* find_tool_coin(std::string_view symbol);
// The first coin of `coins` named `symbol`, or none.
const ToolCoin* find_coin_in(std::span<const ToolCoin> coins, std::string_view symbol);
std::int64_t move_start_ms();

// The price over the minute that opens at minute_ms (a trainer coin's: its path's close).
double tool_minute_price(const ToolCoin& coin, std::int64_t minute_ms);

struct ToolBar {
  std::int64_t open_ms = 0;
  double open = 0, high = 0, low = 0, close = 0;
  double quote_volume = 0;
  double buy_quote_volume = 0;
};

// The bars of bar_ms opening in [from_ms, to_ms] and before now, from the first on, at most `limit`; with no
// from_ms (negative), the newest `limit` up to to_ms. A trainer coin's bars fold its path's minutes, from its
// listing on.
std::vector<ToolBar> tool_bars(const ToolCoin& coin, std::int64_t bar_ms, std::int64_t from_ms, std::int64_t to_ms,
                               std::size_t limit, std::int64_t now_ms);

struct ToolTrade {
  std::int64_t id = 0;
  std::int64_t time_ms = 0;
  double price = 0;
  double qty = 0;
  bool buyer_maker = false;
};

// trades_per_minute trades a minute at even seconds, ids counting minutes since the epoch; the move's minutes
// are bought. From the id on, or in [from_ms, to_ms]; at most `limit`, never after now.
std::vector<ToolTrade> tool_trades_from_id(const ToolCoin& coin, std::int64_t from_id, std::size_t limit,
                                           std::int64_t now_ms);
std::vector<ToolTrade> tool_trades_between(const ToolCoin& coin, std::int64_t from_ms, std::int64_t to_ms,
                                           std::size_t limit, std::int64_t now_ms);

}  // namespace kestrune::e2e
