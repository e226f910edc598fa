// The overview feeds' registry: one cell per feed, empty until its first use, which builds the feed's state,
// starts its tasks and logs; every later use answers the same handle. Nothing stops or replaces a feed.
// The market feed's cell is filled here; the other feeds' areas give their cells a start.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <boost/json/value.hpp>

#include "feeds/market_feed.hpp"

namespace kestrune::feeds {

class FeedHub;
class FlushFeed;

inline constexpr std::string_view feeds_target = "kbw_lib::feeds";

// The feeds whose state lives in their own areas.
enum class FeedCell : std::size_t { flush, news, onchain, unlocks, unlock_docs };
inline constexpr std::size_t feed_cell_count = 5;

// Builds a feed's state and starts it; given the running market feed, which every other feed reads.
using CellStart = std::function<std::shared_ptr<void>(FeedHub&, const std::shared_ptr<MarketFeed>&)>;

class FeedState {
public:
  // The flush feed's cell starts the detector and its sweep.
  FeedState();

  // The market feed, started on first use: the rules stored under "feeds_live" (the defaults when absent or
  // unreadable, the stored text left as it is), then its four tasks, then "overview feed: started".
  std::shared_ptr<MarketFeed> live(FeedHub& hub);

  // The flush detector's state, started on first use; market is the running market feed.
  std::shared_ptr<FlushFeed> flush(FeedHub& hub, const std::shared_ptr<MarketFeed>& market);

  // Gives a cell its start; set once, before the first use of the cell.
  void set_start(FeedCell cell, CellStart start);
  // The cell's state, started on first use; null while its feed has no start.
  std::shared_ptr<void> cell(FeedHub& hub, FeedCell which, const std::shared_ptr<MarketFeed>& market);

private:
  struct Cell {
    std::mutex mutex;
    CellStart start;
    std::shared_ptr<void> state;
  };

  std::mutex live_mutex_;
  std::shared_ptr<MarketFeed> live_;
  std::array<Cell, feed_cell_count> cells_;
};

// Hands {"kind", "ev"} to the hub's emitter as the event "feed".
void publish_feed_event(const FeedHub& hub, std::string_view kind, boost::json::value ev);

}  // namespace kestrune::feeds
