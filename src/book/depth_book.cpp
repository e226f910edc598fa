#include "book/depth_book.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "adapters/depth_feed.hpp"
#include "book/depth_sync.hpp"
#include "log/log.hpp"
#include "net/runtime/clock.hpp"
#include "net/ws_backoff.hpp"
#include "net/ws_client.hpp"
#include "net/ws_stream.hpp"

namespace kestrune::book {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr auto connect_limit = 15s;
// The stream sends ten updates a second; this long without any frame means the stream is stuck.
constexpr auto frame_limit = 20s;
constexpr auto housekeeping_period = 1s;

// How an attempt ended: an error text, or none when the book is no longer polled.
using AttemptEnd = std::optional<std::string>;

bool poll_expired(BookState& book, std::int64_t now_ms) {
  std::lock_guard lock(book.mutex);
  return now_ms - book.last_poll_ms > book_keepalive_ms;
}

// Clears the book when the task ends, an abort by the hub's stop included, so a later poll starts anew.
struct EndGuard {
  std::shared_ptr<BookState> book;
  ~EndGuard() {
    std::lock_guard lock(book->mutex);
    clear_book(*book);
  }
};

bool keep_house(BookState& book, std::int64_t now_ms) {
  std::lock_guard lock(book.mutex);
  return housekeep(book, now_ms);
}

std::string connect_error(std::string error) {
  return error == net::ws_connect_timeout_text ? std::string("connect timeout") : std::move(error);
}

// The stream stays unread meanwhile: its events wait in the connection until the snapshot is in.
asio::awaitable<std::expected<void, std::string>> load_snapshot(const std::string& symbol, BookHub& hub,
                                                                BookState& book, DepthSync& sync) {
  auto snapshot = co_await adapters::depth_snapshot(hub.rest(), symbol);
  if (!snapshot) {
    co_return std::unexpected(std::move(snapshot.error()));
  }
  sync.load_snapshot(book, *snapshot);
  co_return std::expected<void, std::string>{};
}

// The stream's own end texts read "closed" here, as the book's log always had them.
AttemptEnd attempt_end(net::WsStreamEnd ended) {
  if (ended) {
    return std::nullopt;
  }
  if (ended.error() == net::ws_stream_closed_text || ended.error() == net::ws_close_frame_text) {
    return std::string("closed");
  }
  return std::move(ended.error());
}

asio::awaitable<AttemptEnd> run_attempt(const std::string& symbol, BookHub& hub, BookState& book) {
  auto executor = co_await asio::this_coro::executor;
  auto connected = co_await net::ws_connect(adapters::depth_stream_url(symbol), {.timeout = connect_limit});
  if (!connected) {
    co_return connect_error(std::move(connected.error()));
  }
  DepthSync sync;
  if (auto loaded = co_await load_snapshot(symbol, hub, book, sync); !loaded) {
    co_return std::move(loaded.error());
  }
  const auto on_frame = [&](const net::WsFrame& frame, net::WsFrameTaken) -> asio::awaitable<net::WsStreamStep> {
    if (frame.kind != net::WsFrameKind::text) {
      co_return std::nullopt;
    }
    auto effect = sync.on_frame(book, frame.payload);
    if (effect == FrameEffect::reload) {
      if (auto loaded = co_await load_snapshot(symbol, hub, book, sync); !loaded) {
        co_return std::unexpected(std::move(loaded.error()));
      }
      effect = sync.on_frame(book, frame.payload);
    }
    if (!effect) {
      co_return std::unexpected(std::move(effect.error()));
    }
    co_return std::nullopt;
  };
  // Housekeeping runs at once and then every period; an unpolled book ends the attempt quietly.
  auto next_housekeeping = net::now(executor);
  const auto on_wake = [&](net::SteadyTime now) -> asio::awaitable<net::WsWake> {
    if (now >= next_housekeeping) {
      if (!keep_house(book, hub.clock().now_ms())) {
        co_return net::WsStreamEnd{};
      }
      while (next_housekeeping <= now) {
        next_housekeeping += housekeeping_period;
      }
    }
    co_return next_housekeeping;
  };
  net::WsStreamRules rules{.idle = frame_limit, .idle_text = "idle"};
  net::WsStreamHandlers handlers{.on_frame = on_frame, .on_wake = on_wake};
  auto ended = co_await net::read_ws_stream(*connected, std::move(rules), std::move(handlers));
  co_return attempt_end(std::move(ended));
}

}  // namespace

asio::awaitable<void> run_depth_book(std::string symbol, std::shared_ptr<BookHub> hub,
                                     std::shared_ptr<BookState> book) {
  EndGuard end{book};
  net::WsBackoff backoff = net::venue_stream_backoff;
  while (!poll_expired(*book, hub->clock().now_ms())) {
    auto failure = co_await run_attempt(symbol, *hub, *book);
    if (!failure) {
      co_return;
    }
    log::warn(book_target, "book {}: {}", symbol, *failure);
    {
      std::lock_guard lock(book->mutex);
      book->synced = false;
    }
    co_await net::sleep(backoff.take());
  }
}

}  // namespace kestrune::book
