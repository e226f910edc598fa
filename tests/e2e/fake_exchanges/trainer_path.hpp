// The replay trainer's market with --trainer 1: every coin and every series of it follows one minute path,
// anchored at D0, the UTC midnight two days before the fakes' start, so a session at D0 has a past, a future and
// a horizon of a day behind it. Times below are D0's:
//   before 07:00   flat at 101
//   07:00          101 / 101.5 / 99.5 / 100.5   (open / high / low / close: a limit buy at 100 fills)
//   07:01 - 08:29  flat at 101
//   08:30          101 / 110.5 / 101 / 108      (a target at 110 is reached, a stop at 102.01 is hit)
//   08:31 - 08:59  flat at 108
//   09:00          103 / 103 / 99.9 / 100       (a stop at 100 minus the slippage is hit)
//   after          flat at 100
// Each minute trades 10 000 USD (half of it bought); funding settles every eight hours at 0.0001.
// The coins: BTCUSDT and ETHUSDT, the majors CoinGecko ranks first; GLIMUSDT ("glimmer" on CoinGecko), a Binance
// small cap; MOSSUSDT, listed on Bitunix only. Every Binance coin is listed trainer_listing_days before D0.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tool_coins.hpp"

namespace kestrune::e2e {

inline constexpr std::int64_t trainer_day_ms = 86'400'000;
inline constexpr std::int64_t trainer_listing_days = 90;
inline constexpr double trainer_daily_volume = 14'400'000;  // 10 000 USD a minute
inline constexpr double trainer_funding = 0.0001;

inline constexpr ToolCoin trainer_coin(std::string_view symbol) {
  return {.symbol = symbol, .quote_volume = trainer_daily_volume, .daily_volume = trainer_daily_volume, .trainer = true};
}
inline constexpr ToolCoin trainer_binance_coins[] = {trainer_coin("BTCUSDT"), trainer_coin("ETHUSDT"),
                                                     trainer_coin("GLIMUSDT")};

struct TrainerGeckoCoin {
  std::string_view id, symbol, name;
  double market_cap = 0;  // at a price of 101
  bool ranked = false;    // on the first markets page: a major
};

inline constexpr TrainerGeckoCoin trainer_gecko_coins[] = {
    {.id = "bitcoin", .symbol = "btc", .name = "Bitcoin", .market_cap = 2'000'000'000'000, .ranked = true},
    {.id = "ethereum", .symbol = "eth", .name = "Ethereum", .market_cap = 400'000'000'000, .ranked = true},
    {.id = "glimmer", .symbol = "glim", .name = "Glimmer", .market_cap = 50'500'000},
};

// The Bitunix-only coin's pair.
inline constexpr std::string_view trainer_bitunix_only = "MOSSUSDT";

// Turns the mode on (off by default) and fixes D0 from the fakes' start.
void start_trainer(bool enabled, std::int64_t start_ms);
bool trainer_enabled();
std::int64_t trainer_day0_ms();
std::int64_t trainer_listing_ms();

// The path's minute opening at minute_ms (floored to its minute).
ToolBar trainer_minute(std::int64_t minute_ms);

// The Binance coins when the mode is on, else none.
std::span<const ToolCoin> served_trainer_coins();

}  // namespace kestrune::e2e
