// One browser's WebSocket at "/ws": the login with the access code, then requests in, replies and every
// application event out, until the browser leaves, a send fails or the server's shutdown signal moves on.
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "dispatch/dispatcher.hpp"
#include "hub/task_group.hpp"
#include "net/runtime/clock.hpp"
#include "net/ws_connection.hpp"
#include "remote/remote_state.hpp"

namespace kestrune::remote {

inline constexpr std::string_view auth_ok_text = R"({"auth":"ok"})";
inline constexpr std::string_view auth_bad_text = R"({"auth":"bad"})";
// Replies finished and not yet written; a request that finds it full waits.
inline constexpr std::size_t reply_slots = 512;
// A message past this ends the session.
inline constexpr std::size_t max_request_bytes = 2 * 1024 * 1024;

struct SessionTimings {
  // A page sends its code as soon as the socket opens; a silent socket holds its place no longer than this.
  net::Duration login_timeout = std::chrono::seconds(3);
  // Every refusal waits at least this long, so that guessing codes is slow whatever went wrong; each refusal
  // of the same address since its last login doubles it, up to the cap.
  net::Duration refusal_delay = std::chrono::seconds(1);
  net::Duration max_refusal_delay = std::chrono::seconds(32);
};

// How long the refusal that is the peer's `refusals`-th since its last login waits.
net::Duration refusal_wait(const SessionTimings& timings, int refusals);

struct SessionRoute {
  RemoteState* state = nullptr;
  const dispatch::Dispatcher* commands = nullptr;
  // Takes every request's task, so the program's exit stops and awaits them; null: they run detached.
  hub::TaskGroup* requests = nullptr;
  SessionTimings timings;
};

// Runs on the connection's strand; the state, the commands and the request group outlive every session and
// request. `peer` is the browser's address without its port. Nothing of the session is logged, least of all
// its first message.
boost::asio::awaitable<void> remote_session(net::WsConnection ws, SessionRoute route, std::string peer);

}  // namespace kestrune::remote
