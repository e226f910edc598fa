// One request of an authenticated browser, run as a task of its own so that a slow command never holds up a
// fast one: "set_view" is answered here with the browser's own view key, every other name goes to the
// remote dispatcher, and the reply text goes on the session's reply channel. Key-value requests are the
// exception: each waits for the browser's key-value request before it.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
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
#include "types/view_sub.hpp"

namespace kestrune::hub {
class Hub;
}

namespace kestrune::remote {

// One browser's view in the hub: cleared when its session ends and never set after that, even by a set_view
// that was still running then.
class SessionViews {
public:
  std::expected<void, std::string> set(hub::Hub& hub, const std::string& client, std::optional<types::ViewSub> view);
  void end(hub::Hub* hub, const std::string& client);

private:
  std::mutex mutex_;
  bool ended_ = false;
};

struct RequestHandOver {
  const dispatch::Dispatcher* commands = nullptr;  // lives for the process
  net::Sender<net::WsFrame> replies;
  std::string client_id;          // "remote:{n}"
  std::shared_ptr<hub::Hub> hub;  // null when the program has no hub
  std::shared_ptr<SessionViews> views;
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

// A page writes its documents whole and, once its link is back, sends those it queued meanwhile back to
// back: side by side, an older one could land last. Its key-value requests therefore run in the order it
// sent them, and a read sees the writes sent before it.
bool runs_in_sent_order(std::string_view cmd);

// {"id","ok","value"} or {"error","id","ok"}, compact, every object's members in ascending byte order.
std::string reply_text(const boost::json::value& id, const Outcome& outcome);
// The reply's frame: reply_text's, or the same bytes around a sliced answer, which is written from its slices.
net::WsFrame reply_frame(const boost::json::value& id, RemoteReply reply);

// Never cancelled: a command runs to its end even when its browser has gone; its reply is then dropped.
boost::asio::awaitable<void> remote_request(RequestHandOver request);

}  // namespace kestrune::remote
