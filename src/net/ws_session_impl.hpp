// Internal to net/ (included by its .cpp files only): the Beast side of WsConnection, shared by the client
// connector and the server's upgrade. One strand per connection runs a reader and a single writer.
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/ring_queue.hpp"
#include "net/ws_connection.hpp"
#include "net/ws_read_ahead.hpp"

namespace kestrune::net {

// A WebSocket over `Stream` (TCP or TLS), read through WsReadAhead.
template <typename Stream>
using WsStream = boost::beast::websocket::stream<WsReadAhead<Stream>>;
using PlainWs = WsStream<boost::beast::tcp_stream>;
using TlsWs = WsStream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

// Asio's channel traits with a buffer that keeps its memory: a steady stream hands frames over without
// allocating.
template <typename... Signatures>
struct InboxTraits : boost::asio::experimental::channel_traits<Signatures...> {
  template <typename... Others>
  struct rebind {
    using other = InboxTraits<Others...>;
  };
  template <typename Element>
  struct container {
    using type = RingQueue<Element>;
  };
};

struct WsOutgoing {
  WsFrame frame;
  std::move_only_function<void(std::expected<void, std::string>)> done;  // empty for pushed frames
};

struct WsConnection::Impl : std::enable_shared_from_this<WsConnection::Impl> {
  // Frames go through as they are; the end of the stream is one item with ws_inbox_end as its code, after
  // end_text_ was set (an error text, or none for the peer's end).
  using Inbox = boost::asio::experimental::basic_concurrent_channel<boost::asio::any_io_executor, InboxTraits<>,
                                                                     void(boost::system::error_code, WsFrame)>;

  Impl(boost::asio::any_io_executor strand, WsLimits limits)
      : strand_(std::move(strand)), limits_(limits), inbox_(strand_, limits.inbox_frames), wake_(strand_),
        abort_timer_(strand_) {}
  virtual ~Impl() = default;

  // Spawns the reader and the writer on the strand; `ended` runs there once both have ended.
  virtual void start(std::move_only_function<void()> ended) = 0;
  // Closes the socket on the strand; the reader and writer then end.
  virtual void close_socket() = 0;

  // From any thread. A capped enqueue past the outbox cap starts the slow-peer close and returns false.
  bool enqueue(WsOutgoing item, bool capped);
  void abort(bool discard_inbox);
  // A recycled payload, emptied, or a new one.
  std::string take_spare();
  void recycle(std::string payload);

  boost::asio::any_io_executor strand_;
  WsLimits limits_;
  Inbox inbox_;
  // Written by the reader before it queues the end; read by the receiver once it has taken it.
  std::optional<std::string> end_text_;
  bool end_taken_ = false;      // receiver side only: the end item came out of the inbox
  bool receive_ended_ = false;  // receiver side only: receive() has told the end

  // Strand only.
  std::deque<WsOutgoing> outbox_;
  boost::asio::steady_timer wake_;
  boost::asio::steady_timer abort_timer_;
  bool slow_ = false;

  std::atomic<bool> ended_{false};
  std::atomic<std::size_t> queued_bytes_{0};
  std::atomic<std::uint64_t> oversize_dropped_{0};
  std::mutex spares_mutex_;
  std::vector<std::string> spares_;  // at most one per inbox place and the one being read
  std::shared_ptr<void> keep_alive_;  // e.g. the TLS context the stream was made from
};

// The per-stream half: Ws is PlainWs or TlsWs, already past its handshake.
template <typename Ws>
class WsSession final : public WsConnection::Impl {
public:
  WsSession(Ws ws, WsLimits limits);
  void start(std::move_only_function<void()> ended = {}) override;
  void close_socket() override;

private:
  boost::asio::awaitable<void> read_loop();
  boost::asio::awaitable<void> send_end();
  boost::asio::awaitable<void> write_loop();
  boost::asio::awaitable<boost::system::error_code> write(const WsFrame& frame);
  void loop_ended(std::exception_ptr error);
  // True when the next read is served from memory; Beast's synchronous read is then safe on the strand.
  bool reads_from_memory() const;

  Ws ws_;
  int loops_running_ = 0;  // strand only
  // Strand only. Beast's synchronous read may answer a bad frame by writing a close frame, and must not
  // read beside the closing handshake: it is used only while no write is on the socket (the writer's or
  // Beast's own keep-alive ping) and the closing handshake has not begun.
  bool close_started_ = false;
  std::move_only_function<void()> ended_callback_;
};

// Instantiated in ws_session_plain.cpp and ws_session_tls.cpp.
extern template class WsSession<PlainWs>;
extern template class WsSession<TlsWs>;

namespace detail {

extern const std::string ws_closed_text;
// The code of the inbox's end item.
extern const boost::system::error_code ws_inbox_end;
// A read error that is the peer going away, not a fault.
bool ws_stream_ended(const boost::system::error_code& ec);
void log_ws_task_failure(std::exception_ptr error);

}  // namespace detail

// Options every stream gets, client or server.
template <typename Ws>
void configure_ws(Ws& ws, boost::beast::role_type role) {
  ws.set_option(boost::beast::websocket::stream_base::timeout::suggested(role));
  // Message size is capped by the reader, which drops oversize messages instead of failing the stream.
  ws.read_message_max(std::numeric_limits<std::uint64_t>::max());
}

}  // namespace kestrune::net
