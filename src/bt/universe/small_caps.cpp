/*
 * Builds the day's small caps by subtraction: the perpetuals less the majors and stablecoins, then
 * the Bitunix pairs whose symbol no perpetual has. Perpetuals and majors must load or the call
 * fails, while a failed Bitunix list merely shortens the result. The finished list is stored under
 * its UTC day, and later calls that day return it without asking either exchange.
 */
#include "bt/universe/small_caps.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "bt/universe/bitunix_pairs.hpp"
#include "bt/universe/majors.hpp"
#include "bt/universe/perps.hpp"
#include "bt/universe/universe_cache.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {
namespace {

// Majors are matched by contract symbol, not by ticker, because the two can differ: the ticker
// SHIB may be carried by 1000SHIBUSDT.
std::vector<Coin> binance_small_caps(const std::vector<Perp>& perps, const std::vector<Major>& majors) {
  std::unordered_set<std::string> major_symbols;
  for (const auto& major : majors) {
    major_symbols.insert(major.symbol);
  }
  std::vector<Coin> coins;
  for (const auto& perp : perps) {
    if (!major_symbols.contains(perp.symbol) && !is_stablecoin_base(perp.base)) {
      coins.push_back({perp.base, perp.symbol, std::string(coin_source_binance), perp.onboard_ms});
    }
  }
  return coins;
}

// Without the pair list the day's small caps are Binance's alone: the trader is told on the console, the log
// file and the caller are not.
void report_missing_pairs(const std::string& error) {
  fmt::print(stderr, "Bitunix pair list unavailable: {}\n", error);
  std::fflush(stderr);
}

}  // namespace

UniverseLoad<std::vector<Coin>> load_shitcoins(BinanceClient binance, BitunixClient bitunix, db::LockedConnection& db,
                                               const types::Clock& wall) {
  const auto today = utc_day(wall.now_ms());
  auto stored = read_stored(db, shitcoins_cache_key);
  if (!stored) {
    co_return std::unexpected(std::move(stored.error()));
  }
  if (fresh_for(*stored, today)) {
    co_return read_coins(stored_list(**stored));
  }
  auto perps = co_await load_perps(binance, db, wall);
  if (!perps) {
    co_return std::unexpected(std::move(perps.error()));
  }
  auto majors = co_await load_majors(std::move(binance), db, wall);
  if (!majors) {
    co_return std::unexpected(std::move(majors.error()));
  }
  auto coins = binance_small_caps(*perps, majors->majors);
  // Taken from the full perpetual list, not from coins, so that a major left out above does not
  // come back in as a Bitunix coin.
  std::unordered_set<std::string> perp_symbols;
  for (const auto& perp : *perps) {
    perp_symbols.insert(perp.symbol);
  }
  const auto answer = co_await bitunix_get(std::move(bitunix), bitunix_trading_pairs_url());
  auto bitunix_coins = answer ? bitunix_only_coins(*answer, perp_symbols) : std::unexpected(answer.error());
  if (bitunix_coins) {
    coins.insert(coins.end(), std::make_move_iterator(bitunix_coins->begin()),
                 std::make_move_iterator(bitunix_coins->end()));
  } else {
    // The shorter list is still stored below, so once that write succeeds the pair list is not
    // asked for again until the next UTC day.
    report_missing_pairs(bitunix_coins.error());
  }
  // Stable, so coins with the same ticker keep their order, Binance's before Bitunix's.
  std::ranges::stable_sort(coins, {}, &Coin::ticker);
  if (auto written = store_list(db, shitcoins_cache_key, today, to_array<Coin>(coins)); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return coins;
}

}  // namespace kestrune::bt
