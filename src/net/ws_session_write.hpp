// Internal to net/ (the ws_session_*.cpp files only): WsSession's writer (see ws_session_body.hpp).
#pragma once

#include "net/ws_session_body.hpp"

namespace kestrune::net {
namespace detail {

inline constexpr std::size_t max_control_payload = 125;
inline constexpr std::size_t max_close_reason = 123;

}  // namespace detail

template <typename Ws>
asio::awaitable<boost::system::error_code> WsSession<Ws>::write(const WsFrame& frame) {
  switch (frame.kind) {
    case WsFrameKind::text:
    case WsFrameKind::binary: {
      ws_.text(frame.kind == WsFrameKind::text);
      if (frame.slices.slices().empty()) {
        auto [ec, sent] = co_await ws_.async_write(asio::buffer(frame.payload), use_tuple);
        co_return ec;
      }
      // One message gathered from where its slices lie; the outbox holds the frame, and so them, until written.
      std::vector<asio::const_buffer> buffers;
      buffers.reserve(frame.slices.slices().size() + 1);
      buffers.push_back(asio::buffer(frame.payload));
      for (const auto& slice : frame.slices.slices()) {
        buffers.push_back(asio::buffer(slice.bytes.data(), slice.bytes.size()));
      }
      auto [ec, sent] = co_await ws_.async_write(buffers, use_tuple);
      co_return ec;
    }
    case WsFrameKind::ping:
    case WsFrameKind::pong: {
      if (frame.payload.size() > detail::max_control_payload) {
        co_return websocket::error::bad_control_size;
      }
      const websocket::ping_data data(frame.payload.data(), frame.payload.size());
      if (frame.kind == WsFrameKind::ping) {  // no co_await inside ?: (g++ 12 miscompiles it)
        auto [ec] = co_await ws_.async_ping(data, use_tuple);
        co_return ec;
      }
      auto [ec] = co_await ws_.async_pong(data, use_tuple);
      co_return ec;
    }
    case WsFrameKind::close: {
      const auto reason = std::string_view(frame.payload).substr(0, detail::max_close_reason);
      auto [ec] = co_await ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(frame.close_code), reason), use_tuple);
      co_return ec;
    }
  }
  co_return boost::system::error_code{};
}

template <typename Ws>
asio::awaitable<void> WsSession<Ws>::write_loop() {
  while (!ended_.load()) {
    if (outbox_.empty()) {
      wake_.expires_at(asio::steady_timer::time_point::max());
      (void)co_await wake_.async_wait(use_tuple);
      continue;
    }
    WsOutgoing item = std::move(outbox_.front());
    outbox_.pop_front();
    close_started_ = close_started_ || item.frame.kind == WsFrameKind::close;
    const auto ec = co_await write(item.frame);
    queued_bytes_.fetch_sub(item.frame.size());
    if (item.done) {
      item.done(ec ? std::expected<void, std::string>(std::unexpected(ec.message())) : std::expected<void, std::string>());
    }
    if (ec && ec != websocket::error::bad_control_size) {
      close_socket();
    }
  }
  for (auto& item : outbox_) {
    if (item.done) {
      item.done(std::unexpected(detail::ws_closed_text));
    }
  }
  outbox_.clear();
}

}  // namespace kestrune::net
