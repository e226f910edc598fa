// Reads a WebSocket into a short queue, so a task can wait on its frames alongside timers with select().
// The reader is a task of its own; it ends after the connection's last result and is aborted when the pump
// goes away, whichever way its owner ends.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "net/runtime/channel.hpp"
#include "net/runtime/task.hpp"
#include "net/ws_connection.hpp"

namespace kestrune::net {

class WsFramePump {
public:
  // Starts reading `connection` on a task next to `executor` (the owner's).
  WsFramePump(const boost::asio::any_io_executor& executor, std::shared_ptr<WsConnection> connection);
  ~WsFramePump();
  WsFramePump(const WsFramePump&) = delete;
  WsFramePump& operator=(const WsFramePump&) = delete;

  // Each result of receive() in order; the channel ends after an error or the end of the stream.
  Receiver<WsReceived>& frames() { return frames_; }

private:
  WsFramePump(std::pair<Receiver<WsReceived>, AbortHandle> started);

  Receiver<WsReceived> frames_;
  AbortHandle reader_;
};

}  // namespace kestrune::net
