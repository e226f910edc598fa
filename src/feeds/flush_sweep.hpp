// The flush history sweep: each coin of the detector's universe, most traded first and a few at a time, gets its
// last 499 fifteen-minute klines, from which come its hourly RSI(14) and bars reaching 75 minutes back, so it can
// be measured and signal at once instead of after an hour of live bars. One paced request at a time on the scan
// lane, stepping aside while the Binance budget is under pressure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "adapters/binance/binance_market_feed.hpp"
#include "feeds/flush_detector.hpp"

namespace kestrune::feeds {

inline constexpr std::size_t flush_batch_size = 8;
inline constexpr std::int64_t flush_retry_ms = 60000;
// 499 klines of about 150 bytes each.
inline constexpr std::size_t flush_klines_max_bytes = 1024 * 1024;

struct FlushSweepTiming {
  std::chrono::milliseconds pace{150};
  std::chrono::milliseconds idle{5000};
  std::chrono::milliseconds pressure_pause{5000};
  std::chrono::milliseconds seeded_check{2000};
};

// Up to n symbols of the universe that have no record yet or are not ready and due; most traded first.
std::vector<std::string> pick_due_coins(const FlushState& state, std::span<const UniverseEntry> universe,
                                        std::int64_t now_ms, std::size_t n);

void mark_fetch_failed(FlushState& state, std::string_view symbol, std::int64_t now_ms);
// Makes the coin ready with the RSI of its history and bars older than its oldest.
void seed_coin(FlushState& state, std::string_view symbol, std::span<const adapters::HistoryKline> klines,
               std::int64_t now_ms);

// (hour end, close) of each kline that closed on a whole hour by now.
std::vector<std::pair<std::int64_t, double>> hourly_closes(std::span<const adapters::HistoryKline> klines,
                                                           std::int64_t now_ms);
// Wilder's RSI from 15 closes or more: the first 14 changes averaged, each further one smoothed in.
std::optional<RsiState> rsi_seed(std::span<const std::pair<std::int64_t, double>> closes, std::int64_t last_hour);
// A bar per kline at its last minute (the open kline's held at the minute before now), older than first_minute
// and no more than 75 minutes back; minutes strictly rising.
std::vector<MinuteBar> prefill_bars(std::span<const adapters::HistoryKline> klines, std::int64_t now_min,
                                    std::int64_t first_minute);

// Loads the coins once the board has had its first fill, for the life of the process.
boost::asio::awaitable<void> run_flush_sweep(FeedHub& hub, std::shared_ptr<MarketFeed> market,
                                             std::shared_ptr<FlushFeed> flush, FlushSweepTiming timing = {});

}  // namespace kestrune::feeds
