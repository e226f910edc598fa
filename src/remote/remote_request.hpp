// One request of an authenticated browser, run as a task of its own so that a slow command never holds up a
// fast one: it goes to the remote dispatcher with the browser's session state, and the reply text goes on the
// session's reply channel. Rows run in sent order are the exception: each waits for the browser's request
// of such a row before it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "dispatch/dispatcher.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/task.hpp"
#include "net/ws_connection.hpp"
#include "remote/remote_dispatch.hpp"

namespace kestrune::remote {

struct RequestHandOver {
  const dispatch::Dispatcher* commands = nullptr;  // lives for the process
  net::Sender<net::WsFrame> replies;
  std::shared_ptr<const dispatch::StateRegistry> session;  // the browser's own state, found before the process's
  boost::json::value id;
  std::string cmd;
  boost::json::value args;
  std::optional<net::JoinHandle<void>> after;  // runs once that request has ended
};

// What a browser's request text asks: "id" (null when absent), "cmd" (empty unless a string) and "args" (null
// when absent). JSON that is not an object is a request with neither; text that is not JSON is none.
struct RemoteCall {
  boost::json::value id;
  std::string cmd;
  boost::json::value args;
};
std::optional<RemoteCall> read_remote_call(std::string_view text);

// {"id","ok","value"} or {"error","id","ok"}, compact, every object's members in ascending byte order.
std::string reply_text(const boost::json::value& id, const Outcome& outcome);
// The reply's frame: reply_text's, or the same bytes around a sliced answer, which is written from its slices.
net::WsFrame reply_frame(const boost::json::value& id, RemoteReply reply);

// Never cancelled: a command runs to its end even when its browser has gone; its reply is then dropped.
boost::asio::awaitable<void> remote_request(RequestHandOver request);

}  // namespace kestrune::remote
