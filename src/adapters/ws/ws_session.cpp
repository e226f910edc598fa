#include "adapters/ws/ws_session.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "adapters/ws/trade_gaps.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/select.hpp"
#include "net/runtime/task.hpp"
#include "net/ws_client.hpp"
#include "net/ws_frame_pump.hpp"

namespace kestrune::adapters {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Venues drop subscriptions that arrive back to back.
constexpr auto subscribe_pause = 60ms;
// Without a ping the timer still exists, far enough away to stay idle.
constexpr auto no_ping_period = 3600s;
// Far enough away to leave the data-idle rule off.
constexpr auto data_idle_off = 86400s;
// Queued frames taken in a row before the timers are looked at again.
constexpr std::size_t frames_between_selects = 64;

asio::awaitable<StreamResult> send_frame(net::WsConnection& connection, net::WsFrame frame) {
  auto sent = co_await connection.send(std::move(frame));
  if (!sent) {
    co_return std::unexpected(sent.error());
  }
  co_return StreamResult{};
}

// Hands on the trades of frames taken in a row before the session ends with `result`.
asio::awaitable<StreamResult> hand_on_then(StreamSender& channel, types::TradeBatch& pending, StreamResult result) {
  if (!pending.empty()) {
    (void)co_await channel.send(std::move(pending));
  }
  co_return result;
}

std::string idle_timeout_text(std::chrono::seconds idle) {
  return fmt::format("ws idle timeout (no frames for {}s)", idle.count());
}

std::string data_idle_text(std::chrono::seconds idle, std::int64_t median_ms) {
  return fmt::format("ws data idle timeout (frames still arriving, no trades for {}s, median gap was {} ms)",
                     idle.count(), median_ms);
}

}  // namespace

asio::awaitable<StreamResult> run_ws_session(WsStreamConfig config, bool spot, StreamSender channel,
                                             FrameParser parser) {
  auto executor = co_await asio::this_coro::executor;
  auto connected = co_await net::ws_connect(config.url, {.timeout = config.connect_timeout});
  if (!connected) {
    co_return std::unexpected(connected.error());
  }
  auto connection = std::make_shared<net::WsConnection>(std::move(*connected));
  for (auto& text : config.subscribe) {
    if (auto sent = co_await send_frame(*connection, net::WsFrame::text(std::move(text))); !sent) {
      co_return sent;
    }
    co_await net::sleep(subscribe_pause);
  }
  if (!co_await channel.send(Connected{})) {
    co_return StreamResult{};
  }

  net::WsFramePump pump(executor, connection);
  auto& frames = pump.frames();

  const auto anchor = net::now(executor);
  const auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(net::now(executor) - anchor).count();
  };
  const std::int64_t idle_ms = std::chrono::milliseconds(config.idle).count();
  TradeGaps gaps;
  // Only a received frame moves this: a ping sent or a data-idle recheck leaves it where it was.
  auto frame_deadline = anchor + config.idle;
  net::Interval ping_timer(executor, config.ping ? net::Duration(config.ping->interval) : net::Duration(no_ping_period));

  std::size_t taken_without_select = 0;
  // The trades of the frames taken in a row: one batch for all of them, so a session that fell behind
  // catches up at a fraction of the cost per frame.
  types::TradeBatch pending;
  for (;;) {
    // Frames already queued are taken as they are; the timers get their look once the queue is empty or
    // after a run of them, so a steady stream can't starve the ping.
    std::optional<net::WsReceived> received;
    if (taken_without_select < frames_between_selects) {
      received = frames.try_recv();
    }
    if (received) {
      ++taken_without_select;
    } else {
      taken_without_select = 0;
      if (!pending.empty() && !co_await channel.send(std::exchange(pending, {}))) {
        co_return StreamResult{};
      }
      const auto median = gaps.median();
      const auto data_idle_deadline = median && *median < data_idle_median_limit_ms
                                          ? anchor + std::chrono::milliseconds(gaps.last_trade_frame_ms() + idle_ms)
                                          : net::now(executor) + data_idle_off;
      auto event = co_await net::select(net::on_recv(frames), net::on_deadline(frame_deadline, executor),
                                        net::on_deadline(data_idle_deadline, executor), net::on_tick(ping_timer));
      switch (event.index()) {
        case 0:
          break;
        case 1:
          co_return std::unexpected(idle_timeout_text(config.idle));
        case 2: {
          const auto now_median = gaps.median();
          if (now_median && *now_median < data_idle_median_limit_ms &&
              gaps.last_trade_frame_ms() + idle_ms - elapsed_ms() <= 0) {
            co_return std::unexpected(data_idle_text(config.idle, *now_median));
          }
          continue;
        }
        case 3:
          if (config.ping) {
            if (auto sent = co_await send_frame(*connection, net::WsFrame::text(config.ping->text)); !sent) {
              co_return sent;
            }
          }
          continue;
      }
      auto selected = std::move(std::get<0>(event));
      if (!selected) {
        co_return std::unexpected(std::string("ws closed"));
      }
      received = std::move(*selected);
    }
    if (!*received) {
      co_return co_await hand_on_then(channel, pending, std::unexpected(received->error()));
    }
    if (!**received) {
      co_return co_await hand_on_then(channel, pending, std::unexpected(std::string("ws closed")));
    }
    const net::WsFrame& frame = ***received;
    frame_deadline = net::now(executor) + config.idle;
    if (frame.kind == net::WsFrameKind::close) {
      co_return co_await hand_on_then(channel, pending, std::unexpected(std::string("ws close frame")));
    }
    // The connection has already answered a ping with a pong of the same payload.
    if (frame.kind != net::WsFrameKind::text && frame.kind != net::WsFrameKind::binary) {
      continue;
    }
    auto parsed = parser(frame, spot);
    // Trades already read go on before a reply's wait, which an abort could end.
    if (!parsed.replies.empty() && !pending.empty() && !co_await channel.send(std::exchange(pending, {}))) {
      co_return StreamResult{};
    }
    for (auto& reply : parsed.replies) {
      if (auto sent = co_await send_frame(*connection, std::move(reply)); !sent) {
        co_return sent;
      }
    }
    if (parsed.trades.empty()) {
      continue;
    }
    gaps.record_trade_frame(elapsed_ms());
    if (pending.empty()) {
      pending = std::move(parsed.trades);
    } else {
      pending.insert(pending.end(), std::make_move_iterator(parsed.trades.begin()),
                     std::make_move_iterator(parsed.trades.end()));
    }
  }
}

}  // namespace kestrune::adapters
