/*
 * Answers Binance futures requests for long histories of klines, funding rates and long/short
 * ratios with smooth sine curves. unlock_series_rest picks the series by path and parameters, or
 * returns nothing for a request it doesn't cover. The series builders then lay out times with
 * from_start and format a row for each. Values depend on the row's time and, in a running candle,
 * on now, so overlapping pages agree on finished rows.
 */
#include "unlock_series_fake.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "binance_series_fake.hpp"
#include "fake_symbols.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t day_ms = 24 * hour_ms;
constexpr std::int64_t funding_step_ms = 8 * hour_ms;
constexpr std::int64_t ratio_step_ms = 4 * hour_ms;
constexpr std::int64_t default_limit = 500;
constexpr std::int64_t most_klines = 1500;
constexpr std::int64_t most_funding = 1000;
constexpr std::int64_t most_ratios = 500;

// A sine of `size` that repeats every `period_days`.
double wave(std::int64_t ts, double period_days, double size) {
  return size * std::sin(2 * std::numbers::pi * static_cast<double>(ts) / (period_days * static_cast<double>(day_ms)));
}

// A slow wave of ±8 % over nine days with a faster ripple of ±2 % around the base price.
double price_at(const FakeSymbol& symbol, std::int64_t ts) {
  // base_ticks counts the smallest price steps: 6000050 with two decimals is 60000.5. Both waves
  // together stay within 10 % of it, so a base of 100 moves between 90 and 110.
  const double base = static_cast<double>(symbol.base_ticks) / std::pow(10.0, symbol.price_decimals);
  return base * (1 + wave(ts, 9, 0.08) + wave(ts, 2.3, 0.02));
}

// Times on the step's grid from the first at or after `start` up to `end`, at most `limit`.
std::vector<std::int64_t> from_start(std::int64_t start, std::int64_t end, std::int64_t step, std::int64_t limit) {
  std::vector<std::int64_t> times;
  // The start rounds up to the grid: with a four-hour step, 14 400 001 gives 28 800 000, while 14
  // 400 000 stays. Times run oldest first, so a client can page forward from the last one it got.
  for (auto ts = (start + step - 1) / step * step; ts <= end && std::ssize(times) < limit; ts += step) {
    times.push_back(ts);
  }
  return times;
}

// [open time, open, high, low, close, volume, close time, quote volume, trades, taker-buy volume, taker-buy quote
// volume, ignore]; only candles that have opened.
std::string klines(const RestAsk& ask, const FakeSymbol& symbol, std::int64_t bar_ms) {
  // A limit outside the range is pulled into it, not refused: 0 becomes 1 and 5000 becomes 1500.
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", default_limit), 1, most_klines);
  const auto times = from_start(ask.number("startTime", 0), ask.now_ms, bar_ms, limit);
  return time_rows(times, [&](std::int64_t open) {
    const auto close_ms = open + bar_ms - 1;
    const double first = price_at(symbol, open);
    // A candle still running closes at the price of now, so its last price moves between requests
    // until close_ms has passed.
    const double last = price_at(symbol, std::min(close_ms, ask.now_ms));
    // High and low go 1 % beyond the two prices, so they always enclose them: 100 to 102 gives a
    // high of 103.02 and a low of 99.
    return fmt::format(R"([{},"{:.{}f}","{:.{}f}","{:.{}f}","{:.{}f}","1000",{},"1000000",100,"500","500000","0"])", open,
                       first, symbol.price_decimals, std::max(first, last) * 1.01, symbol.price_decimals,
                       std::min(first, last) * 0.99, symbol.price_decimals, last, symbol.price_decimals, close_ms);
  });
}

std::string funding(const RestAsk& ask, const FakeSymbol& symbol) {
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", default_limit), 1, most_funding);
  const auto times = from_start(ask.number("startTime", 0), ask.now_ms, funding_step_ms, limit);
  return time_rows(times, [&](std::int64_t ts) {
    // The rate swings between -0.00005 and 0.00025 over six days, so the series has both signs.
    return fmt::format(R"({{"symbol":"{}","fundingTime":{},"fundingRate":"{:.8f}","markPrice":"{:.2f}"}})", symbol.symbol, ts,
                       0.0001 + wave(ts, 6, 0.00015), price_at(symbol, ts));
  });
}

// The newest `limit` four-hour points up to now.
std::string ratios(const RestAsk& ask, const FakeSymbol& symbol, double centre) {
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", default_limit), 1, most_ratios);
  const auto last = ask.now_ms / ratio_step_ms * ratio_step_ms;
  // The start is already on the grid, so exactly limit points come back: a limit of 3 at 09:00 UTC
  // gives 00:00, 04:00 and 08:00. startTime isn't read here.
  const auto times = from_start(last - (limit - 1) * ratio_step_ms, last, ratio_step_ms, limit);
  return time_rows(times, [&](std::int64_t ts) {
    // The ratio stays within 0.3 of its centre: 1.1 to 1.7 around 1.4, and 0.8 to 1.4 around 1.1.
    return fmt::format(R"({{"symbol":"{}","longShortRatio":"{:.4f}","longAccount":"0.5","shortAccount":"0.5","timestamp":{}}})",
                       symbol.symbol, centre + wave(ts, 5, 0.3), futures_data_stamp(ts));
  });
}

}  // namespace

std::optional<std::string> unlock_series_rest(const RestAsk& ask) {
  const auto* symbol = find_fake_symbol(ask.param("symbol"));
  if (symbol == nullptr || ask.host != "fapi.binance.com") {
    return std::nullopt;
  }
  // Klines and funding are answered here just when a startTime is given; without one the result is
  // empty, as for an unknown symbol or another host.
  const bool from_start_time = !ask.param("startTime").empty();
  if (ask.path == "/fapi/v1/klines" && from_start_time && (ask.param("interval") == "1d" || ask.param("interval") == "4h")) {
    // The four-hour ratio step doubles as the 4h bar length, so changing it would change these
    // candles too.
    return klines(ask, *symbol, ask.param("interval") == "1d" ? day_ms : ratio_step_ms);
  }
  if (ask.path == "/fapi/v1/fundingRate" && from_start_time) {
    return funding(ask, *symbol);
  }
  if (ask.param("period") == "4h") {
    if (ask.path == "/futures/data/topLongShortPositionRatio") {
      return ratios(ask, *symbol, 1.4);
    }
    if (ask.path == "/futures/data/globalLongShortAccountRatio") {
      return ratios(ask, *symbol, 1.1);
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::e2e
