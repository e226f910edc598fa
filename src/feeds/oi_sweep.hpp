// The open-interest and long/short sweep: a paced walk over the most traded USDT perpetuals of the board about
// every five minutes, one symbol's readings at a time on the shared Binance budget, stepping aside for the rest
// of a cycle as soon as that budget is under pressure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "adapters/binance/binance_market_feed.hpp"
#include "feeds/live_alerts.hpp"
#include "feeds/market_feed.hpp"

namespace kestrune::feeds {

class FeedHub;

inline constexpr std::uint64_t max_sweep_symbols = 250;
// More "/futures/data/" requests than this in the last five minutes pause the sweep.
inline constexpr std::size_t sweep_futures_data_limit = 400;

struct SweepTiming {
  std::chrono::milliseconds first_wait{20000};
  std::chrono::milliseconds cycle{300000};
  std::chrono::milliseconds min_rest{30000};
  std::chrono::milliseconds pace{250};
};

// The fresh USDT perpetuals outside the TradFi set, most traded first, at most n.
std::vector<std::string> pick_sweep_symbols(const MarketBoard& board, std::size_t n, std::int64_t now_ms);

// The checks of one symbol's readings at now, under the board lock.
std::vector<MarketAlert> check_oi_ls(MarketBoard& board, const std::string& symbol,
                                     const std::optional<adapters::OiChange>& oi, std::optional<double> ls,
                                     std::int64_t now_ms, const LiveRules& rules);

// One cycle; `cycle` counts from 0 and picks the long/short cycles (the even ones).
boost::asio::awaitable<void> sweep_cycle(FeedHub& hub, MarketFeed& feed, std::uint64_t cycle, SweepTiming timing);

boost::asio::awaitable<void> run_oi_sweep(FeedHub& hub, std::shared_ptr<MarketFeed> feed, SweepTiming timing = {});

}  // namespace kestrune::feeds
