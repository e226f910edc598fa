#include "net/ws_connection.hpp"

#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "log/log.hpp"
#include "net/completion.hpp"
#include "net/log_target.hpp"
#include "net/use_tuple.hpp"
#include "net/ws_session_impl.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace kestrune::net {
namespace {

// Bytes asked of the stream per read; a message arrives in one or more such pieces.
constexpr std::size_t read_piece_bytes = 64 * 1024;
// Recycled payloads bigger than this are let go: a rare huge message does not stay in memory.
constexpr std::size_t spare_keep_bytes = 256 * 1024;
// A slow peer gets this long to take the close frame before the socket is dropped.
constexpr auto slow_close_grace = std::chrono::seconds(5);
constexpr std::size_t max_control_payload = 125;
constexpr std::size_t max_close_reason = 123;

const std::string closed_text = "ws connection closed";

bool ended_stream(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated || ec == beast::error::timeout ||
         ec == asio::error::connection_reset;
}

void log_unexpected(std::exception_ptr error) {
  if (!error) {
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    log::error(net_target, "websocket task failed: {}", e.what());
  }
}

}  // namespace

bool WsConnection::Impl::enqueue(WsOutgoing item, bool capped) {
  const auto size = item.frame.size();
  if (ended_.load()) {
    if (item.done) {
      item.done(std::unexpected(closed_text));
    }
    return false;
  }
  if (capped && queued_bytes_.fetch_add(size) + size > limits_.outbox_bytes) {
    queued_bytes_.fetch_sub(size);
    asio::dispatch(strand_, [self = shared_from_this()] {
      if (self->slow_ || self->ended_.load()) {
        return;
      }
      // Queued frames are dropped: the peer could not take them and the close must not wait behind them.
      self->slow_ = true;
      for (auto& waiting : self->outbox_) {
        self->queued_bytes_.fetch_sub(waiting.frame.size());
      }
      self->outbox_.clear();
      self->outbox_.push_back({WsFrame::close(ws_close_policy, std::string(ws_slow_reason)), {}});
      self->wake_.cancel();
      self->abort_timer_.expires_after(slow_close_grace);
      self->abort_timer_.async_wait([self](boost::system::error_code ec) {
        if (!ec) {
          self->close_socket();
        }
      });
    });
    return false;
  }
  if (!capped) {
    queued_bytes_.fetch_add(size);
  }
  asio::dispatch(strand_, [self = shared_from_this(), item = std::move(item)]() mutable {
    if (self->ended_.load() || self->slow_) {
      self->queued_bytes_.fetch_sub(item.frame.size());
      if (item.done) {
        item.done(std::unexpected(closed_text));
      }
      return;
    }
    self->outbox_.push_back(std::move(item));
    self->wake_.cancel();
  });
  return true;
}

void WsConnection::Impl::abort(bool discard_inbox) {
  asio::dispatch(strand_, [self = shared_from_this(), discard_inbox] {
    self->close_socket();
    if (discard_inbox) {
      // Nobody receives any more. A close alone wakes only waiting receivers: the reader waiting for room is
      // cancelled first, or its session would never end.
      self->inbox_.cancel();
      self->inbox_.close();
    }
  });
}

template <typename Ws>
WsSession<Ws>::WsSession(Ws ws, WsLimits limits) : WsConnection::Impl(ws.get_executor(), limits), ws_(std::move(ws)) {}

template <typename Ws>
void WsSession<Ws>::start(std::move_only_function<void()> ended) {
  // Control frames are seen during reads; Beast has already answered a ping with the same payload.
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::ping) {
      (void)inbox_.try_send(boost::system::error_code{}, WsReceived(WsFrame::ping(std::string(payload))));
    } else if (kind == websocket::frame_type::pong) {
      (void)inbox_.try_send(boost::system::error_code{}, WsReceived(WsFrame::pong(std::string(payload))));
    }
  });
  ended_callback_ = std::move(ended);
  loops_running_ = 2;
  auto self = std::static_pointer_cast<WsSession>(shared_from_this());
  const auto on_end = [self](std::exception_ptr error) { self->loop_ended(error); };
  asio::co_spawn(strand_, [self]() { return self->read_loop(); }, on_end);
  asio::co_spawn(strand_, [self]() { return self->write_loop(); }, on_end);
}

template <typename Ws>
void WsSession<Ws>::loop_ended(std::exception_ptr error) {
  log_unexpected(error);
  if (--loops_running_ == 0 && ended_callback_) {
    std::exchange(ended_callback_, {})();
  }
}

template <typename Ws>
void WsSession<Ws>::close_socket() {
  asio::dispatch(strand_, [self = shared_from_this(), this] {
    ended_.store(true);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    wake_.cancel();
    abort_timer_.cancel();
  });
}

template <typename Ws>
bool WsSession<Ws>::reads_from_memory() const {
  const auto& layer = ws_.next_layer();
  return !close_started_ && !layer.writing() && layer.holds_whole_data_frame();
}

std::string WsConnection::Impl::take_spare() {
  const std::scoped_lock lock(spares_mutex_);
  if (spares_.empty()) {
    return {};
  }
  auto spare = std::move(spares_.back());
  spares_.pop_back();
  spare.clear();
  return spare;
}

void WsConnection::Impl::recycle(std::string payload) {
  if (payload.capacity() > spare_keep_bytes) {
    return;
  }
  const std::scoped_lock lock(spares_mutex_);
  if (spares_.size() <= limits_.inbox_frames) {
    spares_.push_back(std::move(payload));
  }
}

template <typename Ws>
asio::awaitable<void> WsSession<Ws>::read_loop() {
  for (;;) {
    // Beast writes the message straight into the payload the receiver gets: no copy on the way.
    std::string payload = take_spare();
    auto buffer = asio::dynamic_buffer(payload);
    bool oversize = false;
    boost::system::error_code ec;
    do {
      std::size_t got = 0;
      // Frames already in memory are read in a loop: no scheduler pass per frame.
      if (reads_from_memory()) {
        got = ws_.read_some(buffer, read_piece_bytes, ec);
      } else {
        std::tie(ec, got) = co_await ws_.async_read_some(buffer, read_piece_bytes, use_tuple);
      }
      if (!ec && (oversize || buffer.size() > limits_.max_message_bytes)) {
        oversize = true;
        buffer.consume(buffer.size());
        if (limits_.end_on_oversize) {
          break;  // nothing more of this peer is read
        }
      }
    } while (!ec && !ws_.is_message_done());

    WsReceived received;
    bool last = false;
    bool close_frame = false;
    if (ec == websocket::error::closed) {
      const auto& reason = ws_.reason();
      received = WsFrame::close(static_cast<std::uint16_t>(reason.code), std::string(reason.reason.data(), reason.reason.size()));
      last = true;
      close_frame = true;
    } else if (ec) {
      received = ended_stream(ec) || ended_.load() ? WsReceived(std::nullopt) : WsReceived(std::unexpected(ec.message()));
      last = true;
    } else if (oversize && limits_.end_on_oversize) {
      received = std::unexpected(fmt::format("ws message over {} bytes", limits_.max_message_bytes));
      last = true;
    } else if (oversize) {
      oversize_dropped_.fetch_add(1);
      log::warn(net_target, "websocket message over {} bytes dropped", limits_.max_message_bytes);
      continue;
    } else {
      if (payload.capacity() - payload.size() < ws_payload_room_bytes) {
        payload.reserve(payload.size() + ws_payload_room_bytes);
      }
      received = (ws_.got_text() ? WsFrame::text : WsFrame::binary)(std::move(payload));
    }
    // Handing over without suspending when there is room saves a trip through the scheduler per frame.
    // try_send moves the frame only when it takes it.
    boost::system::error_code send_ec;
    if (!inbox_.try_send(boost::system::error_code{}, std::move(received))) {
      std::tie(send_ec) = co_await inbox_.async_send(boost::system::error_code{}, std::move(received), use_tuple);
    }
    if (send_ec) {
      last = true;
    }
    if (last) {
      if (close_frame && !send_ec) {
        (void)co_await inbox_.async_send(boost::system::error_code{}, WsReceived(std::nullopt), use_tuple);
      }
      close_socket();
      co_return;
    }
  }
}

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
      if (frame.payload.size() > max_control_payload) {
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
      const auto reason = std::string_view(frame.payload).substr(0, max_close_reason);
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
      item.done(std::unexpected(closed_text));
    }
  }
  outbox_.clear();
}

template class WsSession<PlainWs>;
template class WsSession<TlsWs>;

WsConnection::WsConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsConnection::WsConnection(WsConnection&&) noexcept = default;
WsConnection& WsConnection::operator=(WsConnection&& other) noexcept {
  if (this != &other) {
    if (impl_) {
      impl_->abort(/*discard_inbox=*/true);
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

WsConnection::~WsConnection() {
  if (impl_) {
    impl_->abort(/*discard_inbox=*/true);
  }
}

asio::awaitable<WsReceived> WsConnection::receive() {
  if (impl_->receive_ended_) {
    co_return std::nullopt;
  }
  boost::system::error_code ec;
  WsReceived received;
  // A frame already read ahead is taken at once, without a trip through the scheduler.
  const bool taken = impl_->inbox_.try_receive([&](boost::system::error_code got_ec, WsReceived got) {
    ec = got_ec;
    received = std::move(got);
  });
  if (!taken) {
    std::tie(ec, received) = co_await impl_->inbox_.async_receive(use_tuple);
  }
  if (ec == asio::error::operation_aborted || ec == asio::experimental::error::channel_cancelled) {
    co_return std::unexpected("ws receive cancelled");  // only this await ended; the connection goes on
  }
  if (ec || !received || !received->has_value()) {
    impl_->receive_ended_ = true;
    co_return ec ? WsReceived(std::nullopt) : std::move(received);
  }
  co_return std::move(received);
}

asio::awaitable<std::expected<void, std::string>> WsConnection::send(WsFrame frame) {
  using Result = std::expected<void, std::string>;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      [](auto handler, std::shared_ptr<Impl> impl, WsFrame frame) {
        impl->enqueue({std::move(frame), completion_on_own_executor<Result>(std::move(handler))}, /*capped=*/false);
      },
      asio::use_awaitable, impl_, std::move(frame));
}

bool WsConnection::push(WsFrame frame) {
  return impl_->enqueue({std::move(frame), {}}, /*capped=*/true);
}

void WsConnection::recycle(std::string payload) {
  impl_->recycle(std::move(payload));
}

bool WsConnection::has_frame() const {
  return !impl_->receive_ended_ && impl_->inbox_.ready();
}

std::uint64_t WsConnection::oversize_dropped() const {
  return impl_->oversize_dropped_.load();
}

}  // namespace kestrune::net
