// The market feed's board: every Binance USD-M perpetual's latest tick with its funding, the TradFi set and the
// funding intervals, plus the detector's and the sweep's memory (price history, cooldowns, latches). One lock
// guards it all (MarketFeed); every function here expects it held.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <boost/json/value.hpp>

#include "types/tradfi.hpp"

namespace kestrune::feeds {

// A tick is fresh while its price is above 0 and it is younger than this.
inline constexpr std::int64_t tick_fresh_ms = 600000;
// The funding interval a symbol shows when the venue did not list one.
inline constexpr double default_funding_hours = 8.0;

struct MarketTick {
  double price = 0;
  double chg24_pct = 0;
  double vol24_usd = 0;
  double funding = 0;  // a fraction: 0.0001 is 0.01 %
  std::int64_t next_funding = 0;
  std::int64_t ts = 0;  // the last ticker update
};

bool is_fresh(const MarketTick& tick, std::int64_t now_ms);

// One second of a symbol's history.
struct PriceSample {
  std::int64_t sec = 0;
  double price = 0;
  double vol24_usd = 0;
};

// (symbol, check, direction): the unit of a cooldown.
struct CooldownKey {
  std::string symbol;
  std::string_view check;  // "price1m", "price5m", "volume", "funding", "oi", "ls"
  int dir = 1;
  auto operator<=>(const CooldownKey&) const = default;
};

template <class V>
using SymbolMap = std::unordered_map<std::string, V, types::TextHash, std::equal_to<>>;
using SymbolSet = std::unordered_set<std::string, types::TextHash, std::equal_to<>>;

struct MarketBoard {
  SymbolMap<MarketTick> ticks;
  SymbolSet tradfi;
  SymbolMap<double> funding_hours;
  SymbolMap<std::deque<PriceSample>> history;
  std::map<CooldownKey, std::int64_t> cooldowns;
  SymbolSet funding_seen;
  SymbolSet funding_latched;
  SymbolSet ls_seen;
  SymbolSet ls_latched;

  // Whether the checks pass the symbol over as TradFi under the rules' include_tradfi.
  bool skips_tradfi(std::string_view symbol, bool include_tradfi) const {
    return !include_tradfi && !tradfi.empty() && tradfi.contains(symbol);
  }
  double funding_hours_of(std::string_view symbol) const;
};

// The board takes only plain symbols (types::is_plain_symbol): they go into the sweep's request URLs.
// A price of 0 or less changes nothing; otherwise the symbol's entry (made all zero when new) takes the four.
void apply_ticker(MarketBoard& board, std::string_view symbol, double price, double change, double volume,
                  std::int64_t ts);
// Funding and next funding overwrite; ts is set only while still 0, so a funding-only entry stays priceless.
void apply_funding(MarketBoard& board, std::string_view symbol, double funding, std::int64_t next_funding,
                   std::int64_t ts);

// {"ts": now, "rows": [[symbol, price, chg24, vol24, funding, next_funding, funding hours, tradfi], ...]}: fresh
// ticks only, by symbol in byte order; numbers that are not finite are null.
boost::json::object build_market_board(const MarketBoard& board, std::int64_t now_ms);

}  // namespace kestrune::feeds
