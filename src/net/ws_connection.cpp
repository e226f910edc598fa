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

// Recycled payloads bigger than this are let go: a rare huge message does not stay in memory.
constexpr std::size_t spare_keep_bytes = 256 * 1024;
// A slow peer gets this long to take the close frame before the socket is dropped.
constexpr auto slow_close_grace = std::chrono::seconds(5);

}  // namespace

namespace detail {

const std::string ws_closed_text = "ws connection closed";
const boost::system::error_code ws_inbox_end = asio::error::eof;

bool ws_stream_ended(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated || ec == beast::error::timeout ||
         ec == asio::error::connection_reset;
}

void log_ws_task_failure(std::exception_ptr error) {
  if (!error) {
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    log::error(net_target, "websocket task failed: {}", e.what());
  }
}

}  // namespace detail

bool WsConnection::Impl::enqueue(WsOutgoing item, bool capped) {
  const auto size = item.frame.size();
  if (ended_.load()) {
    if (item.done) {
      item.done(std::unexpected(detail::ws_closed_text));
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
        item.done(std::unexpected(detail::ws_closed_text));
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

bool WsConnection::try_receive(WsFrame& frame) {
  if (impl_->end_taken_) {
    return false;
  }
  bool got_frame = false;
  (void)impl_->inbox_.try_receive([&](boost::system::error_code ec, WsFrame got) {
    if (ec) {
      impl_->end_taken_ = true;  // told by the next receive()
      return;
    }
    frame = std::move(got);
    got_frame = true;
  });
  return got_frame;
}

asio::awaitable<WsReceived> WsConnection::receive() {
  if (impl_->receive_ended_) {
    co_return std::nullopt;
  }
  // A frame already read ahead is taken at once, without a trip through the scheduler.
  WsFrame frame;
  if (try_receive(frame)) {
    co_return std::move(frame);
  }
  if (!impl_->end_taken_) {
    auto [ec, got] = co_await impl_->inbox_.async_receive(use_tuple);
    if (ec == asio::error::operation_aborted || ec == asio::experimental::error::channel_cancelled) {
      co_return std::unexpected("ws receive cancelled");  // only this await ended; the connection goes on
    }
    if (!ec) {
      co_return std::move(got);
    }
    impl_->end_taken_ = true;
    if (ec != detail::ws_inbox_end) {
      impl_->receive_ended_ = true;  // the inbox was closed under the receiver: the connection was dropped
      co_return std::nullopt;
    }
  }
  impl_->receive_ended_ = true;
  if (impl_->end_text_) {
    co_return std::unexpected(std::move(*impl_->end_text_));
  }
  co_return std::nullopt;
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
  return !impl_->receive_ended_ && (impl_->end_taken_ || impl_->inbox_.ready());
}

std::uint64_t WsConnection::oversize_dropped() const {
  return impl_->oversize_dropped_.load();
}

}  // namespace kestrune::net
