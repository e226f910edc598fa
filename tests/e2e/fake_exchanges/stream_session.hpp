// One venue stream connection of the fakes: reads the client's subscriptions and pings, answers them in the
// venue's framing, and sends each owned stream's next scripted trade every interval, or at a steady rate all
// the trades due, several to a frame where the venue's message holds a list, until the script ends.
// Faults reach it through the book: a drop ends it with a close frame, a gap makes each owned stream's next
// trades unsent (only the venue's trade history has them) and then ends it the same way, malformed frames
// go out before the next trades; while the venue is silent nothing goes out and the connection stays open.
#pragma once

#include <chrono>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "net/http_server.hpp"
#include "stream_book.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {

struct StreamSettings {
  std::uint64_t seed = 1;
  std::chrono::milliseconds interval{20};
  std::int64_t rate = 0;  // trades per second per stream; 0: one per interval
};

// How many more trades a stream paced at `rate` per second owes after `elapsed`, having sent `sent`.
std::int64_t trades_due(std::int64_t rate, std::chrono::microseconds elapsed, std::int64_t sent);

// Runs on the connection's strand; the venue, route and book outlive it.
boost::asio::awaitable<void> run_stream_session(net::WsConnection connection, net::ServerRequest request,
                                                const VenueFake& venue, const StreamRoute& route, StreamBook& book,
                                                StreamSettings settings);

// How many trades of each stream a gap keeps from the stream.
inline constexpr std::int64_t gap_trades = 5;

// Frames a malformed trade push is made of: cut off in the middle, as a broken connection leaves them.
inline constexpr std::size_t malformed_frames = 3;
inline constexpr std::string_view malformed_text = R"({"data":[{"p":"6)";

}  // namespace kestrune::e2e
