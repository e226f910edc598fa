// What the stream supervisor needs of the market hub, as an interface: the hub owns all of it and lives
// for the whole process; the supervisor's tasks hold it by shared handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters/venue.hpp"
#include "net/runtime/broadcast.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/watch.hpp"
#include "streams/stream_table.hpp"
#include "types/trade.hpp"
#include "types/venue.hpp"

namespace kestrune::streams {

// The watched symbols in watch-list order.
using WatchedSymbols = std::vector<std::string>;

// A restart-channel value that restarts the sessions of every venue; any other value is one VenueId.
inline constexpr std::uint8_t restart_all_venues = 255;

// Room between the live streams and the hub's ingest loop, in trades; a full channel makes the streams wait.
inline constexpr std::size_t ingest_capacity = 200000;

class StreamHub {
public:
  virtual ~StreamHub() = default;

  // The venue adapters in the hub's order; fixed after start-up.
  virtual const std::vector<std::shared_ptr<adapters::Venue>>& adapters() const = 0;
  // A new receiver on the watched-symbols cell.
  virtual net::WatchReceiver<WatchedSymbols> watch_symbols() const = 0;
  // The bounded channel the hub's ingest loop reads, its room counted in trades.
  virtual const net::Sender<types::TradeBatch>& ingest() const = 0;
  // A new subscription to the restart channel.
  virtual net::BroadcastReceiver<std::uint8_t> subscribe_restarts() const = 0;
  virtual StreamTable& streams() = 0;

  // Queues the backfill of what a (re)connected stream missed since the symbol's last trade.
  virtual void request_gap_fill(types::VenueId venue, bool spot, const std::string& symbol) = 0;
  // Records where the streams of these symbols stood when they went down.
  virtual void report_streams_down(types::SourceId src, const std::vector<std::string>& symbols) = 0;
};

}  // namespace kestrune::streams
