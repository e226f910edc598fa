// The market feed's four tasks, started once with the feed and run for the life of the process: the
// all-market stream with its REST seed, the hourly symbol-set refresh, the live alert loop and the
// open-interest sweep. Every REST read goes through the guarded fetch on the scan lane, with a body cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "feeds/market_feed.hpp"
#include "net/ws_backoff.hpp"

namespace kestrune::feeds {

class FeedHub;

inline constexpr std::string_view market_target = "kbw_lib::feeds::market";

// Caps of the answers: the whole-market lists, the exchange information (every symbol with its filters) and
// the sweep's short series.
inline constexpr std::size_t market_list_max_bytes = 8 * 1024 * 1024;
inline constexpr std::size_t exchange_info_max_bytes = 32 * 1024 * 1024;
inline constexpr std::size_t sweep_answer_max_bytes = 64 * 1024;

struct StreamTiming {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds read_timeout{30000};
  net::WsBackoff backoff = net::market_feed_backoff;
};
inline constexpr std::chrono::seconds symbol_sets_period{3600};

void start_market_tasks(FeedHub& hub, const std::shared_ptr<MarketFeed>& feed);

boost::asio::awaitable<void> run_market_stream(FeedHub& hub, std::shared_ptr<MarketFeed> feed,
                                               StreamTiming timing = {});
boost::asio::awaitable<void> refresh_symbol_sets(FeedHub& hub, std::shared_ptr<MarketFeed> feed);
// One pass of the refresh: the TradFi set from the exchange information, the funding intervals.
boost::asio::awaitable<void> refresh_symbol_sets_once(FeedHub& hub, MarketFeed& feed);
// One REST seed of the board from every ticker and premium index, the two read at once.
boost::asio::awaitable<void> seed_market_board(FeedHub& hub, MarketFeed& feed);

}  // namespace kestrune::feeds
