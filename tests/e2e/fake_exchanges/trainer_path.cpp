/*
 * Gives the price bar of any minute as a fixed function of its distance from D0. start_trainer
 * sets D0 and the switch; trainer_minute reads D0 alone, while the switch decides which coins are
 * served.
 */
#include "trainer_path.hpp"

#include <atomic>

namespace kestrune::e2e {
namespace {

constexpr std::int64_t minute_ms = 60'000;
constexpr std::int64_t hour_ms = 60 * minute_ms;

std::atomic<bool> enabled{false};
std::atomic<std::int64_t> day0{0};

std::int64_t floor_to(std::int64_t ms, std::int64_t step) {
  const auto rest = ms % step;
  return ms - (rest < 0 ? rest + step : rest);
}

ToolBar bar(std::int64_t open_ms, double open, double high, double low, double close) {
  constexpr double quote = trainer_daily_volume / 1440;
  return {.open_ms = open_ms, .open = open, .high = high, .low = low, .close = close, .quote_volume = quote,
          .buy_quote_volume = quote / 2};
}

}  // namespace

void start_trainer(bool on, std::int64_t start_ms) {
  // With a start on the 10th at 15:00 UTC, D0 is the 8th at 00:00. It is stored before the switch,
  // so whoever finds the mode newly on has its D0.
  day0 = floor_to(start_ms, trainer_day_ms) - 2 * trainer_day_ms;
  enabled = on;
}

bool trainer_enabled() { return enabled.load(); }

std::int64_t trainer_day0_ms() { return day0.load(); }

std::int64_t trainer_listing_ms() { return day0.load() - trainer_listing_days * trainer_day_ms; }

ToolBar trainer_minute(std::int64_t minute_ms_value) {
  const auto t = floor_to(minute_ms_value, minute_ms);
  const auto since = t - day0.load();
  if (since == 7 * hour_ms) {
    return bar(t, 101, 101.5, 99.5, 100.5);
  }
  if (since == 8 * hour_ms + 30 * minute_ms) {
    return bar(t, 101, 110.5, 101, 108);
  }
  if (since == 9 * hour_ms) {
    return bar(t, 103, 103, 99.9, 100);
  }
  // The three special minutes have returned above, so just the flat stretches are left. A time
  // before D0 makes since negative and falls under 101.
  const double flat = since < 8 * hour_ms + 31 * minute_ms ? 101 : since < 9 * hour_ms ? 108 : 100;
  return bar(t, flat, flat, flat, flat);
}

std::span<const ToolCoin> served_trainer_coins() {
  return enabled.load() ? std::span<const ToolCoin>(trainer_binance_coins) : std::span<const ToolCoin>();
}

}  // namespace kestrune::e2e
