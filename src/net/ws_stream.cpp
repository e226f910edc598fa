#include "net/ws_stream.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "net/use_tuple.hpp"

namespace kestrune::net {
namespace {

namespace asio = boost::asio;

// What the two halves share; both run on one strand.
struct StreamLife {
  explicit StreamLife(const asio::any_io_executor& executor) : last_frame(now(executor)), resume(executor) {}

  SteadyTime last_frame;
  bool handling = false;  // the reader is inside a handler
  bool held = false;      // the watcher waits for the handler to end
  asio::steady_timer resume;
};

// Frames taken without a wait share the clock's reading of the wait before them, up to this many: a burst
// costs a reading or two, and a stream that never waits still moves its time on.
constexpr int frames_per_clock_read = 64;

asio::awaitable<WsStreamEnd> read_frames(WsConnection& connection, StreamLife& life, WsStreamHandlers& handlers) {
  const auto executor = co_await asio::this_coro::executor;
  WsFrame frame;  // kept from frame to frame; its payload goes back to the connection after each
  int unclocked = 0;
  for (;;) {
    if (connection.try_receive(frame)) {
      if (++unclocked == frames_per_clock_read) {
        unclocked = 0;
        life.last_frame = now(executor);
      }
    } else {
      // The silence counts from here: the time spent on the frames before is not the peer's.
      life.last_frame = now(executor);
      auto received = co_await connection.receive();
      if (!received) {
        co_return std::unexpected(std::move(received.error()));
      }
      if (!*received) {
        co_return std::unexpected(std::string(ws_stream_closed_text));
      }
      frame = std::move(**received);
      unclocked = 0;
      life.last_frame = now(executor);
    }
    if (frame.kind == WsFrameKind::close) {
      co_return std::unexpected(std::string(ws_close_frame_text));
    }
    // Pings are already answered by the connection; they and pongs only count as signs of life.
    if (frame.kind != WsFrameKind::text && frame.kind != WsFrameKind::binary) {
      continue;
    }
    life.handling = true;
    auto step = co_await handlers.on_frame(frame, {.more = connection.has_frame(), .at = life.last_frame});
    life.handling = false;
    connection.recycle(std::move(frame.payload));
    if (step) {
      co_return std::move(*step);
    }
    if (life.held) {
      life.last_frame = now(executor);
      life.resume.cancel();
    }
  }
}

asio::awaitable<WsStreamEnd> watch(const WsStreamRules& rules, StreamLife& life, WsStreamHandlers& handlers) {
  const auto executor = co_await asio::this_coro::executor;
  auto next_wake = SteadyTime::max();
  const auto wake = [&]() -> asio::awaitable<WsStreamStep> {
    if (handlers.on_wake) {
      auto answer = co_await handlers.on_wake(now(executor));
      if (auto* end = std::get_if<WsStreamEnd>(&answer)) {
        co_return std::move(*end);
      }
      next_wake = std::get<SteadyTime>(answer);
    }
    co_return std::nullopt;
  };
  if (auto step = co_await wake()) {
    co_return std::move(*step);
  }
  for (;;) {
    co_await sleep_until(std::min(life.last_frame + rules.idle, next_wake));
    if (life.handling) {
      life.held = true;
      life.resume.expires_at(asio::steady_timer::time_point::max());
      (void)co_await life.resume.async_wait(use_tuple);
      life.held = false;
      continue;
    }
    if (now(executor) >= life.last_frame + rules.idle) {
      co_return std::unexpected(rules.idle_text);
    }
    if (auto step = co_await wake()) {
      co_return std::move(*step);
    }
  }
}

}  // namespace

asio::awaitable<WsStreamEnd> read_ws_stream(WsConnection& connection, WsStreamRules rules, WsStreamHandlers handlers) {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  StreamLife life(executor);
  auto ended = co_await (read_frames(connection, life, handlers) || watch(rules, life, handlers));
  co_return std::visit([](auto& end) { return std::move(end); }, ended);
}

}  // namespace kestrune::net
