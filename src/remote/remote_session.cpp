#include "remote/remote_session.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "hub/view_session.hpp"
#include "net/runtime/select.hpp"
#include "net/runtime/task.hpp"
#include "remote/remote_request.hpp"
#include "types/json_write.hpp"

namespace kestrune::remote {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

// Holds one of the peer's login places until the login is answered, a refusal's wait included.
class LoginPlace {
public:
  LoginPlace(LoginGate& gate, std::string_view peer, net::SteadyTime now)
      : gate_(gate), peer_(peer), held_(gate.enter(peer, now)) {}
  LoginPlace(const LoginPlace&) = delete;
  LoginPlace& operator=(const LoginPlace&) = delete;
  ~LoginPlace() {
    if (held_) {
      gate_.leave(peer_);
    }
  }
  bool held() const { return held_; }

private:
  LoginGate& gate_;
  std::string_view peer_;
  bool held_;
};

class CountedClient {
public:
  explicit CountedClient(std::atomic<std::uint64_t>& count) : count_(count) { count_.fetch_add(1); }
  CountedClient(const CountedClient&) = delete;
  CountedClient& operator=(const CountedClient&) = delete;
  ~CountedClient() { count_.fetch_sub(1); }

private:
  std::atomic<std::uint64_t>& count_;
};

std::optional<boost::json::value> parse_json(std::string_view text) {
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec);
  if (ec) {
    return std::nullopt;
  }
  return value;
}

bool login_accepted(const RemoteState& state, const net::WsReceived& received) {
  if (!received || !*received || (*received)->kind != net::WsFrameKind::text) {
    return false;
  }
  const auto message = parse_json((*received)->payload);
  const auto* object = message ? message->if_object() : nullptr;
  const auto* code = object ? object->if_contains("auth") : nullptr;
  return code && code->is_string() && state.access_code_accepted(code->get_string());
}

// None when the time runs out first.
boost::asio::awaitable<std::optional<net::WsReceived>> first_message(net::WsConnection& ws, net::Duration timeout) {
  auto first = co_await (ws.receive() || net::sleep(timeout));
  if (first.index() != 0) {
    co_return std::nullopt;
  }
  co_return std::move(std::get<0>(first));
}

std::string event_text(const RemoteEvent& event) {
  types::JsonText out;
  out.begin_object().key("ev").str(event.name).key("payload").value(event.payload).end_object();
  return out.take();
}

struct SessionLinks {
  const dispatch::Dispatcher* commands;
  hub::TaskGroup* requests;
  std::shared_ptr<hub::ViewSession> view;  // null when the program has no hub
  std::shared_ptr<const dispatch::StateRegistry> states;  // the session's own: its view
};

// Clears the browser's view however the session ends, the server's stop aborting it included.
struct ViewRelease {
  const SessionLinks& links;
  ~ViewRelease() {
    if (links.view) {
      links.view->end();
    }
  }
};

// `ordered` is the browser's last request that runs in sent order; it is updated when this one does too.
void start_request(const boost::asio::any_io_executor& executor, const SessionLinks& links,
                   const net::Sender<net::WsFrame>& replies, RemoteCall call,
                   std::optional<net::JoinHandle<void>>& ordered) {
  RequestHandOver request{.commands = links.commands,
                          .replies = replies,
                          .session = links.states,
                          .id = std::move(call.id),
                          .cmd = std::move(call.cmd),
                          .args = std::move(call.args)};
  // Independent of the session: it answers through the channel, or drops its reply once the session is gone.
  const auto keep = [&links](const net::JoinHandle<void>& task) {
    if (links.requests != nullptr) {
      links.requests->adopt(task);
    }
  };
  const dispatch::Command* row = links.commands->find(request.cmd);
  if (row == nullptr || !row->ordered) {
    keep(net::spawn(executor, remote_request(std::move(request))));
    return;
  }
  request.after = std::exchange(ordered, std::nullopt);
  ordered = net::spawn(executor, remote_request(std::move(request)));
  keep(*ordered);
}

// The caller owns every argument for longer than the await.
boost::asio::awaitable<void> read_requests(net::WsConnection& ws, const SessionLinks& links,
                                           const net::Sender<net::WsFrame>& replies) {
  const auto executor = co_await boost::asio::this_coro::executor;
  std::optional<net::JoinHandle<void>> ordered;
  for (;;) {
    auto received = co_await ws.receive();
    if (!received || !*received) {
      co_return;  // the stream ended or failed, an oversize message included
    }
    const auto& frame = **received;
    if (frame.kind == net::WsFrameKind::close) {
      co_return;
    }
    if (frame.kind != net::WsFrameKind::text) {
      continue;
    }
    // Text that is not JSON gets no reply; the browser's own time-out covers it.
    if (auto call = read_remote_call(frame.payload)) {
      start_request(executor, links, replies, std::move(*call), ordered);
    }
  }
}

// The caller owns every argument for longer than the await.
boost::asio::awaitable<void> write_out(net::WsConnection& ws, net::Receiver<net::WsFrame>& replies,
                                       net::BroadcastReceiver<RemoteEvent>& events,
                                       net::WatchReceiver<std::uint64_t>& shutdown) {
  for (;;) {
    auto next = co_await net::select(net::on_recv(replies), net::on_recv(events), net::on_changed(shutdown));
    net::WsFrame frame;
    if (next.index() == 0) {
      auto& reply = std::get<0>(next);
      if (!reply) {
        co_return;
      }
      frame = std::move(*reply);
    } else if (next.index() == 1) {
      auto& event = std::get<1>(next);
      if (std::holds_alternative<net::Lagged>(event)) {
        continue;  // a browser that fell behind loses the oldest events and goes on
      }
      if (std::holds_alternative<net::Closed>(event)) {
        co_return;
      }
      frame = net::WsFrame::text(event_text(std::get<RemoteEvent>(event)));
    } else {
      co_return;  // the server stopped or got a new access code
    }
    if (!co_await ws.send(std::move(frame))) {
      co_return;
    }
  }
}

}  // namespace

net::Duration refusal_wait(const SessionTimings& timings, int refusals) {
  auto wait = timings.refusal_delay;
  for (int doubled = 1; doubled < refusals && wait < timings.max_refusal_delay; ++doubled) {
    wait *= 2;
  }
  return std::min(wait, std::max(timings.refusal_delay, timings.max_refusal_delay));
}

boost::asio::awaitable<void> remote_session(net::WsConnection ws, SessionRoute route, std::string peer) {
  RemoteState& state = *route.state;
  const auto executor = co_await boost::asio::this_coro::executor;
  std::optional<CountedClient> counted;
  std::optional<EventListener> events;
  std::optional<net::WatchReceiver<std::uint64_t>> shutdown;
  std::string client_id;
  {
    LoginPlace place(state.logins(), peer, net::now(executor));
    if (!place.held()) {
      co_return;  // this address, or all together, has too many waiting to log in: dropped at once
    }
    const auto first = co_await first_message(ws, route.timings.login_timeout);
    if (!first || !login_accepted(state, *first)) {
      const int refusals = state.logins().refused(peer, net::now(executor));
      co_await net::sleep(refusal_wait(route.timings, refusals));
      (void)co_await ws.send(net::WsFrame::text(std::string(auth_bad_text)));
      co_return;  // dropping the connection closes it without a closing handshake
    }
    state.logins().accepted(peer);
    // Counted, numbered and subscribed before the browser hears "ok": nothing published or stopped after that
    // is missed, and browsers are numbered in the order they logged in.
    counted.emplace(state.client_count());
    client_id = fmt::format("remote:{}", state.next_client_number());
    events.emplace(state.listen());
    shutdown.emplace(state.subscribe_shutdown());
    if (!co_await ws.send(net::WsFrame::text(std::string(auth_ok_text)))) {
      co_return;
    }
  }
  SessionLinks links{.commands = route.commands, .requests = route.requests, .view = nullptr, .states = nullptr};
  if (auto desktop = route.commands->context().states.find<hub::ViewSession>().value_or(nullptr)) {
    links.view = desktop->for_client(std::move(client_id));
  }
  auto states = std::make_shared<dispatch::StateRegistry>();
  if (links.view) {
    states->manage(links.view);
  }
  links.states = std::move(states);
  const ViewRelease release{links};
  auto [replies_tx, replies] = net::channel<net::WsFrame>(reply_slots);

  co_await (read_requests(ws, links, replies_tx) || write_out(ws, replies, events->receiver(), *shutdown));
}

}  // namespace kestrune::remote
