#include "stream_session.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <span>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "fakes/fake_server.hpp"
#include "net/use_tuple.hpp"

namespace kestrune::e2e {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// HTX pings its clients every 5 s.
constexpr auto server_ping_period = 5s;
// After a drop's close frame the client has this long to close its side, so no byte it has not read is reset.
constexpr auto close_linger = 5s;
constexpr std::uint16_t going_away = 1001;
// A connection with nothing to send looks again this often, however short the interval: no busy loop once
// the scripts are done.
constexpr std::chrono::milliseconds idle_tick{10};
// A paced stream that fell behind catches up at most this many trades a pass, so it cannot starve the
// connection's other streams: one frame where the venue's message holds a list.
constexpr std::int64_t max_burst = list_frame_trades;
// A paced connection sends what is due this often: each pass's frames go out back to back, so a frame costs
// less (fuller frames where the message holds a list, one wake of the client for several), and the trades are
// stamped as they go, so the tick adds nothing to a latency measured from their times.
constexpr std::chrono::milliseconds pace_tick{5};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double decimal_value(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  if (duration.count() == 0) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return;
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  (void)co_await timer.async_wait(net::use_tuple);
}

// The trade as the program arrives at it: the frame's size, times the contract size where it counts contracts.
SentTrade sent_trade(const VenueFake& venue, const StreamKey& key, const WireTrade& wire, std::string_view contract,
                     bool gap) {
  return {.key = key,
          .id = venue.id_text != nullptr ? venue.id_text(wire) : fmt::format("{}", wire.id),
          .price = decimal_value(wire.price),
          .qty = contract.empty() ? decimal_value(wire.size) : static_cast<double>(wire.lots) * decimal_value(contract),
          .buyer_maker = wire.buyer_maker,
          .time_ms = wire.time_ms,
          .gap = gap};
}

// Reserved trades go back to their stream unless they were sent: a send that fails, or is cancelled when the
// client leaves, must not hold the stream from the next connection.
class Reservation {
public:
  Reservation(StreamBook& book, const StreamKey& key) : book_(book), key_(key) {}
  ~Reservation() {
    if (!finished_) {
      book_.finish(key_, {}, 0);
    }
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  void sent(std::span<const SentTrade> trades, std::int64_t frames) {
    book_.finish(key_, trades, frames);
    finished_ = true;
  }

private:
  StreamBook& book_;
  const StreamKey& key_;
  bool finished_ = false;
};

struct OwnedStream {
  WireStream stream;
  StreamKey key;
  std::uint64_t owner = 0;
  std::chrono::steady_clock::time_point since;  // paced from here
  std::int64_t sent = 0;                         // on this connection
};

struct Session {
  net::WsConnection& connection;
  const VenueFake& venue;
  StreamBook& book;
  StreamSettings settings;
  std::vector<OwnedStream> owned;

  net::WsFrame frame_of(std::string text) const {
    return venue.gzip_frames ? net::WsFrame::binary(fakes::gzip(text)) : net::WsFrame::text(std::move(text));
  }

  asio::awaitable<bool> send_text(std::string text) {
    co_return (co_await connection.send(frame_of(std::move(text)))).has_value();
  }

  void subscribe(WireStream stream) {
    StreamKey key{venue.venue, stream.spot, stream.symbol};
    const auto owner = book.claim(key);
    std::erase_if(owned, [&](const OwnedStream& slot) { return slot.key == key; });
    owned.push_back({std::move(stream), std::move(key), owner, std::chrono::steady_clock::now(), 0});
  }

  asio::awaitable<void> read_client(bool route_spot) {
    for (;;) {
      auto received = co_await connection.receive();
      if (!received || !*received) {
        co_return;
      }
      const auto& frame = **received;
      if (frame.kind == net::WsFrameKind::close) {
        co_return;
      }
      if (frame.kind != net::WsFrameKind::text && frame.kind != net::WsFrameKind::binary) {
        continue;
      }
      auto answer = venue.on_client_text(frame.payload, route_spot, now_ms());
      if (book.silent(venue.venue)) {
        answer.replies.clear();
      }
      for (auto& reply : answer.replies) {
        if (!co_await send_text(std::move(reply))) {
          co_return;
        }
      }
      for (auto& stream : answer.subscribed) {
        subscribe(std::move(stream));
      }
    }
  }

  struct FrameSent {
    std::int64_t trades = 0;  // none: the stream had nothing to send
    bool failed = false;
  };

  // The stream's next trades, at most `most` of them, as the venue writes them and as they are logged.
  struct NextTrades {
    std::vector<WireTrade> wire;
    std::vector<SentTrade> sent;
  };
  NextTrades next_trades(const OwnedStream& slot, StreamBook::Reserved reserved, bool gap) const {
    const auto contract = venue.contract_size(slot.key.spot, slot.key.symbol);
    const auto time_ms = now_ms();
    NextTrades next;
    next.wire.reserve(static_cast<std::size_t>(reserved.count));
    next.sent.reserve(static_cast<std::size_t>(reserved.count));
    for (auto index = reserved.first; index < reserved.first + reserved.count; ++index) {
      // A gap's trades a millisecond apart, as trades one after another: where the venue gives no id, time,
      // price, size and side must tell them apart.
      const auto at = gap ? time_ms + (index - reserved.first) : time_ms;
      next.wire.push_back(wire_trade(slot.stream, scripted_trade(settings.seed, slot.key, index), contract, at));
      next.sent.push_back(sent_trade(venue, slot.key, next.wire.back(), contract, gap));
    }
    return next;
  }

  // Sends the stream's next trades, at most `most` of them, when it has any, in frames as full as the venue's
  // allow. One reservation for them all: the book and the log take the trades of the frames sent once, after
  // the last, instead of a lock and a write a frame.
  asio::awaitable<FrameSent> send_next(const OwnedStream& slot, std::int64_t most) {
    const auto reserved = book.reserve(slot.key, slot.owner, most);
    if (!reserved) {
      co_return FrameSent{};
    }
    Reservation reservation(book, slot.key);
    const auto per_frame = venue.frame_trades(slot.key.spot);
    std::vector<SentTrade> sent;
    sent.reserve(static_cast<std::size_t>(reserved->count));
    std::int64_t frames = 0;
    bool failed = false;
    for (auto first = reserved->first; first < reserved->first + reserved->count; first += per_frame) {
      const auto count = std::min(per_frame, reserved->first + reserved->count - first);
      auto next = next_trades(slot, {first, count}, /*gap=*/false);
      if (!co_await send_text(venue.trades_text(next.wire))) {
        failed = true;
        break;
      }
      std::ranges::move(next.sent, std::back_inserter(sent));
      ++frames;
    }
    reservation.sent(sent, frames);
    co_return FrameSent{.trades = static_cast<std::int64_t>(sent.size()), .failed = failed};
  }

  // A gap: every owned stream makes its next trades without sending them, so only the venue's trade
  // history holds them.
  void make_gap_trades() {
    for (const auto& slot : owned) {
      if (const auto reserved = book.reserve(slot.key, slot.owner, gap_trades)) {
        Reservation reservation(book, slot.key);
        reservation.sent(next_trades(slot, *reserved, /*gap=*/true).sent, 0);
      }
    }
  }

  asio::awaitable<void> send_trades() {
    const auto drops = book.drops(venue.venue);
    const auto gaps = book.gaps(venue.venue);
    auto malformed = book.malformed(venue.venue);
    auto next_ping = std::chrono::steady_clock::now() + server_ping_period;
    if (venue.greeting != nullptr && !co_await send_text(venue.greeting(now_ms()))) {
      co_return;
    }
    for (;;) {
      const bool gap = book.gaps(venue.venue) != gaps;
      if (gap) {
        make_gap_trades();
      }
      if (gap || book.drops(venue.venue) != drops) {
        (void)co_await connection.send(net::WsFrame::close(going_away, gap ? "fault: gap" : "fault: drop"));
        co_await pause(close_linger);
        co_return;
      }
      if (book.silent(venue.venue)) {
        // Pacing starts again when it speaks: what fell due meanwhile is never sent.
        for (auto& slot : owned) {
          slot.since = std::chrono::steady_clock::now();
          slot.sent = 0;
        }
        next_ping = std::chrono::steady_clock::now() + server_ping_period;
        co_await pause(idle_tick);
        continue;
      }
      if (const auto now_malformed = book.malformed(venue.venue); now_malformed != malformed) {
        malformed = now_malformed;
        for (std::size_t sent = 0; sent < malformed_frames; ++sent) {
          if (!co_await send_text(std::string(malformed_text))) {
            co_return;
          }
        }
      }
      if (venue.server_ping != nullptr && std::chrono::steady_clock::now() >= next_ping) {
        next_ping += server_ping_period;
        if (!co_await send_text(venue.server_ping(now_ms()))) {
          co_return;
        }
      }
      const auto pass = settings.rate > 0 ? co_await send_paced() : co_await send_one_each();
      if (pass == Pass::failed) {
        co_return;
      }
      const auto next = settings.rate > 0 ? pace_tick : settings.interval;
      if (pass == Pass::behind) {
        co_await pause(std::chrono::milliseconds(0));
      } else {
        co_await pause(pass == Pass::sent ? next : std::max(next, idle_tick));
      }
    }
  }

  enum class Pass { sent, idle, behind, failed };

  // One trade of every owned stream that has one. By index: a subscription read meanwhile may add to the list.
  asio::awaitable<Pass> send_one_each() {
    auto pass = Pass::idle;
    for (std::size_t index = 0; index < owned.size(); ++index) {
      const auto slot = owned[index];
      const auto sent = co_await send_next(slot, 1);
      if (sent.failed) {
        co_return Pass::failed;
      }
      pass = sent.trades > 0 ? Pass::sent : pass;
    }
    co_return pass;
  }

  // Every owned stream's trades due by now at the rate, up to a burst each, in frames as full as the venue's
  // allow. Idle once no stream has more.
  asio::awaitable<Pass> send_paced() {
    auto pass = Pass::idle;
    for (std::size_t index = 0; index < owned.size(); ++index) {
      const auto slot = owned[index];
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - slot.since);
      const auto due = trades_due(settings.rate, elapsed, slot.sent);
      const auto burst = std::min(due, max_burst);
      std::int64_t sent_now = 0;
      bool has_more = true;
      if (burst > 0) {
        const auto sent = co_await send_next(slot, burst);
        if (sent.failed) {
          co_return Pass::failed;
        }
        sent_now = sent.trades;
        has_more = sent_now == burst;  // fewer: the script ended, or the stream went to another connection
      }
      // Found by owner: a subscription read during the sends may have moved the list.
      for (auto& owned_slot : owned) {
        owned_slot.sent += owned_slot.owner == slot.owner ? sent_now : 0;
      }
      if (due > max_burst && sent_now == max_burst) {
        pass = Pass::behind;
      } else if (has_more && pass == Pass::idle) {
        pass = Pass::sent;
      }
    }
    co_return pass;
  }
};

}  // namespace

std::int64_t trades_due(std::int64_t rate, std::chrono::microseconds elapsed, std::int64_t sent) {
  constexpr std::int64_t us_per_s = 1'000'000;
  return std::max<std::int64_t>(rate * elapsed.count() / us_per_s - sent, 0);
}

asio::awaitable<void> run_stream_session(net::WsConnection connection, net::ServerRequest request,
                                         const VenueFake& venue, const StreamRoute& route, StreamBook& book,
                                         StreamSettings settings) {
  using namespace asio::experimental::awaitable_operators;
  book.note_connection(venue.venue);
  Session session{connection, venue, book, settings, {}};
  if (venue.target_streams != nullptr) {
    for (const auto& native : venue.target_streams(request.target)) {
      if (auto stream = wire_stream(venue, route.spot, native)) {
        session.subscribe(std::move(*stream));
      }
    }
    if (session.owned.empty()) {
      fmt::print(stderr, "fake exchanges: {} names no stream the fakes know\n", request.target);
    }
  }
  co_await (session.read_client(route.spot) || session.send_trades());
}

}  // namespace kestrune::e2e
