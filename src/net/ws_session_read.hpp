// Internal to net/ (the ws_session_*.cpp files only): WsSession's reader (see ws_session_body.hpp).
#pragma once

#include <tuple>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "log/log.hpp"
#include "net/log_target.hpp"
#include "net/read_pace.hpp"
#include "net/runtime/clock.hpp"
#include "net/ws_session_body.hpp"

namespace kestrune::net {
namespace detail {

// Bytes asked of the stream per read; a message arrives in one or more such pieces.
inline constexpr std::size_t read_piece_bytes = 64 * 1024;

// Whether the layer under the read-ahead holds bytes already taken off the socket: TLS keeps the records of
// one socket read that it has not yet decrypted, and reading them wakes no thread.
inline bool holds_read_bytes(beast::tcp_stream&) { return false; }
inline bool holds_read_bytes(beast::ssl_stream<beast::tcp_stream>& stream) {
  SSL* ssl = stream.native_handle();
  return SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0;
}

// The socket's low-water mark while a paced read is held. The socket is read only at the slot's start, yet
// under edge-triggered polling every segment that arrives meanwhile would wake the io thread just to mark it
// ready; below the mark the kernel signals nothing. Lowering the mark to one byte for the read after the hold
// signals the socket again when data is there, so a read that Asio parks to wait for the next edge (it skips
// the first try after a read that emptied the socket) gets it. 16 KB is more than a busy stream brings in a
// slot and far under the receive buffer (128 KB at the start, tcp_rmem): a mark whose window would pass the
// buffer makes the kernel grow the buffer and clamp the window to the mark, slowing the peer.
inline constexpr int held_read_low_water_bytes = 16 * 1024;

// The bytes the socket holds unread; none when it cannot tell.
template <typename Socket>
std::size_t socket_backlog(Socket& socket) {
  boost::system::error_code ec;
  const auto queued = socket.available(ec);
  return ec ? 0 : queued;
}

// Sets the mark; false when the socket refused it. Without the mark a held read only wakes more often.
template <typename Socket>
bool set_read_low_water(Socket& socket, int bytes) {
  boost::system::error_code ec;
  socket.set_option(asio::socket_base::receive_low_watermark(bytes), ec);
  return !ec;
}

}  // namespace detail

template <typename Ws>
asio::awaitable<void> WsSession<Ws>::read_loop() {
  // A socket holding the mark's worth is read at once, as a held read would be woken for it.
  ReadPace pace(limits_.read_pace, detail::held_read_low_water_bytes);
  bool low_water_settable = true;  // until the socket refuses the mark once
  for (;;) {
    // Beast writes the message straight into the payload the receiver gets: no copy on the way.
    std::string payload = take_spare();
    auto buffer = asio::dynamic_buffer(payload);
    bool oversize = false;
    boost::system::error_code ec;
    bool message_start = true;
    do {
      std::size_t got = 0;
      // Frames already in memory are read in a loop: no scheduler pass per frame.
      if (reads_from_memory()) {
        got = ws_.read_some(buffer, detail::read_piece_bytes, ec);
      } else {
        // Paced before a message only, and only when the read must wait on the socket: a message that came in
        // pieces is read on to its end, and what an earlier socket read brought is read at once.
        if (pace.on() && message_start && !detail::holds_read_bytes(ws_.next_layer().next_layer())) {
          auto& socket = beast::get_lowest_layer(ws_).socket();
          const auto backlog = [&socket] { return detail::socket_backlog(socket); };
          if (const auto hold = pace.hold_until(now(strand_), backlog)) {
            bool marked = false;
            if (low_water_settable) {
              marked = low_water_settable = detail::set_read_low_water(socket, detail::held_read_low_water_bytes);
            }
            co_await sleep_until(*hold);
            // Back to one byte before the read, or a quiet stream's next frame would wait for the mark; this
            // fails only on a closed socket, whose read fails anyway.
            if (marked) {
              (void)detail::set_read_low_water(socket, 1);
            }
          }
        }
        std::tie(ec, got) = co_await ws_.async_read_some(buffer, detail::read_piece_bytes, use_tuple);
        if (pace.on()) {
          pace.read_at(now(strand_));
        }
      }
      message_start = false;
      if (!ec && (oversize || buffer.size() > limits_.max_message_bytes)) {
        oversize = true;
        buffer.consume(buffer.size());
        if (limits_.end_on_oversize) {
          break;  // nothing more of this peer is read
        }
      }
    } while (!ec && !ws_.is_message_done());

    WsFrame frame;
    bool last = false;
    if (ec == websocket::error::closed) {
      const auto& reason = ws_.reason();
      frame = WsFrame::close(static_cast<std::uint16_t>(reason.code), std::string(reason.reason.data(), reason.reason.size()));
      last = true;
    } else if (ec) {
      if (!detail::ws_stream_ended(ec) && !ended_.load()) {
        end_text_ = ec.message();
      }
      co_await send_end();
      co_return;
    } else if (oversize && limits_.end_on_oversize) {
      end_text_ = fmt::format("ws message over {} bytes", limits_.max_message_bytes);
      co_await send_end();
      co_return;
    } else if (oversize) {
      oversize_dropped_.fetch_add(1);
      log::warn(net_target, "websocket message over {} bytes dropped", limits_.max_message_bytes);
      continue;
    } else {
      if (payload.capacity() - payload.size() < ws_payload_room_bytes) {
        payload.reserve(payload.size() + ws_payload_room_bytes);
      }
      frame = (ws_.got_text() ? WsFrame::text : WsFrame::binary)(std::move(payload));
    }
    // Hand-over from the socket's reader to the connection's owner, which reads at its own pace: the inbox
    // holds a few frames so the socket is read while the owner works. The reader runs on the owning task's
    // strand, so a frame crosses no thread; handing over without suspending when there is room saves a trip
    // through the scheduler per frame. try_send moves the frame only when it takes it.
    boost::system::error_code send_ec;
    if (!inbox_.try_send(boost::system::error_code{}, std::move(frame))) {
      std::tie(send_ec) = co_await inbox_.async_send(boost::system::error_code{}, std::move(frame), use_tuple);
    }
    if (send_ec) {
      close_socket();
      co_return;
    }
    if (last) {
      co_await send_end();  // after the close frame: the peer's end
      co_return;
    }
  }
}

// The end goes in behind the frames already read; end_text_ is set before it, and the inbox's lock hands it
// to the receiver with the item.
template <typename Ws>
asio::awaitable<void> WsSession<Ws>::send_end() {
  // Named, not a temporary of the awaited call: g++ 12 mishandles those.
  WsFrame none;
  if (!inbox_.try_send(detail::ws_inbox_end, std::move(none))) {
    (void)co_await inbox_.async_send(detail::ws_inbox_end, std::move(none), use_tuple);
  }
  close_socket();
}

}  // namespace kestrune::net
