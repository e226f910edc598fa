// Keeps the live trade streams of every watched symbol running on every venue and market: splits the
// watched symbols into groups, runs one stream session per group with its trades going straight to the
// hub's ingest, keeps the stream-status table and restarts failed sessions after a growing back-off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "adapters/venue.hpp"
#include "net/runtime/watch.hpp"
#include "streams/stream_hub.hpp"
#include "streams/stream_table.hpp"
#include "types/clock.hpp"
#include "types/stream_status.hpp"

namespace kestrune::streams {

inline constexpr std::string_view supervisor_target = "kbw_lib::reliability::supervisor";

// How a group task ended.
enum class GroupEnd : std::uint8_t {
  unwatched,      // none of its symbols was watched at the start of an attempt
  unsupported,    // the venue cannot stream the market: kept so its symbols get no new group
  ingest_closed,  // the hub stopped taking trades
};

// The pause after a failure: the back-off plus 100 ms and up to 399 ms of the wall clock's spread.
std::int64_t backoff_sleep_ms(std::int64_t backoff_ms, std::int64_t now_ms);

// The tasks take the wall clock by reference: it must outlive them (the system clock does).
class Supervisor {
public:
  // Starts one market supervisor per venue and served market, perpetual first; keeps no handles.
  static void start(const boost::asio::any_io_executor& executor, std::shared_ptr<StreamHub> hub,
                    const types::Clock& clock = types::system_clock());

  // Ends only when the watched-symbols cell's owner is gone (or the venue's chunk size is 0); its groups
  // then keep running. Aborting it aborts its groups too.
  static boost::asio::awaitable<void> run_market(std::shared_ptr<StreamHub> hub,
                                                 std::shared_ptr<adapters::Venue> venue, bool spot,
                                                 net::WatchReceiver<WatchedSymbols> watched,
                                                 const types::Clock& clock);

  static boost::asio::awaitable<GroupEnd> run_group(std::shared_ptr<StreamHub> hub,
                                                    std::shared_ptr<adapters::Venue> venue, bool spot,
                                                    std::vector<std::string> group, const types::Clock& clock);

  // Connecting on the first attempt; reconnecting with one more reconnect on every later one.
  static void mark_attempt(StreamTable& table, types::SourceId src, std::string_view symbol, bool first_attempt);
  static void upsert_entry(StreamTable& table, types::SourceId src, std::string_view symbol, types::StreamState state,
                           std::string_view note);
};

}  // namespace kestrune::streams
