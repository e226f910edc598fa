// Internal to net/ (the ws_session_*.cpp files only): the bodies of WsSession. Each stream kind is
// instantiated in files of its own, and over TLS the reader (ws_session_read.hpp) and the writer
// (ws_session_write.hpp) in one each: Beast's operations over TLS take minutes to compile under the
// sanitizers, and apart they build side by side and a change rebuilds one of them.
#pragma once

#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/use_tuple.hpp"
#include "net/ws_session_impl.hpp"

namespace kestrune::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

template <typename Ws>
WsSession<Ws>::WsSession(Ws ws, WsLimits limits) : WsConnection::Impl(ws.get_executor(), limits), ws_(std::move(ws)) {}

template <typename Ws>
void WsSession<Ws>::start(std::move_only_function<void()> ended) {
  // Control frames are seen during reads; Beast has already answered a ping with the same payload.
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::ping) {
      (void)inbox_.try_send(boost::system::error_code{}, WsFrame::ping(std::string(payload)));
    } else if (kind == websocket::frame_type::pong) {
      (void)inbox_.try_send(boost::system::error_code{}, WsFrame::pong(std::string(payload)));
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
  detail::log_ws_task_failure(error);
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

}  // namespace kestrune::net
