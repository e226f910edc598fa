#include "net/ws_frame_pump.hpp"

#include <utility>

namespace kestrune::net {
namespace {

// Enough that a busy owner takes frames one after another without waiting on its select (each wait sets up
// and cancels every branch); few enough that a stalled owner soon holds the peer back through TCP.
constexpr std::size_t frame_queue = 64;

boost::asio::awaitable<void> pump_frames(std::shared_ptr<WsConnection> connection, Sender<WsReceived> out) {
  for (;;) {
    auto received = co_await connection->receive();
    const bool last = !received || !*received;
    if (!co_await out.send(std::move(received)) || last) {
      co_return;
    }
  }
}

std::pair<Receiver<WsReceived>, AbortHandle> start_pump(const boost::asio::any_io_executor& executor,
                                                       std::shared_ptr<WsConnection> connection) {
  auto [sender, receiver] = channel<WsReceived>(frame_queue);
  auto reader = spawn(executor, pump_frames(std::move(connection), std::move(sender))).abort_handle();
  return {std::move(receiver), std::move(reader)};
}

}  // namespace

WsFramePump::WsFramePump(const boost::asio::any_io_executor& executor, std::shared_ptr<WsConnection> connection)
    : WsFramePump(start_pump(executor, std::move(connection))) {}

WsFramePump::WsFramePump(std::pair<Receiver<WsReceived>, AbortHandle> started)
    : frames_(std::move(started.first)), reader_(std::move(started.second)) {}

WsFramePump::~WsFramePump() { reader_.abort(); }

}  // namespace kestrune::net
