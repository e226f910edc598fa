// A remote server on 127.0.0.1 over the real command table, with its own remote state, scaled login times,
// no sleep inhibitor and a task group that takes the requests, plus a browser-side client that speaks the
// remote protocol.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "assets/asset_table.hpp"
#include "app/commands/command_table.hpp"
#include "hub/task_group.hpp"
#include "net/runtime/clock.hpp"
#include "net/ws_client.hpp"
#include "remote/remote_server.hpp"
#include "remote/remote_state.hpp"
#include "support/command_harness.hpp"
#include "support/run_co.hpp"

namespace kestrune::remote::testing {

using namespace std::chrono_literals;

inline const std::string rig_code = "0123456789abcdefghijklmnopqrstuv";
inline constexpr std::string_view rig_host_name = "Tallowmere";

// Production waits 3 s, 1 s and at most 32 s; a loaded machine must still send a code within the first.
inline constexpr SessionTimings rig_timings{.login_timeout = 500ms, .refusal_delay = 50ms, .max_refusal_delay = 400ms};

class RemoteRig {
public:
  // Without a hub of the test's own, commands get one that must not be touched. The machine has the given
  // interface addresses and the host name rig_host_name.
  explicit RemoteRig(SessionTimings timings = rig_timings, std::shared_ptr<hub::Hub> hub = nullptr,
                     std::vector<platform::InterfaceAddress> interfaces = {})
      : harness_(app::command_table()) {
    if (hub) {
      harness_.manage_hub(hub);
    } else {
      harness_.manage_placeholder_hub();
    }
    state_.change_settings([](RemoteSettings& settings) {
      settings.token = rig_code;
      settings.port = 0;  // any free port
    });
    state_.server_slot().setup = std::make_shared<const ServerSetup>(
        ServerSetup{.executor = io_.get_executor(),
                    .commands = &harness_.dispatcher(),
                    .requests = &requests_,
                    .assets = assets::embedded_assets(),
                    .timings = timings,
                    .interfaces = [interfaces] { return interfaces; },
                    .host_name = [] { return std::string(rig_host_name); },
                    .keep_awake = false});
  }

  // Runs the test body with the server started before it and stopped after it.
  template <typename Body>
  void run(Body body, std::chrono::milliseconds limit = 20s) {
    kestrune::testing::run_co(io_, serve(std::move(body)), limit, /*threads=*/2);
  }

  RemoteState& state() { return state_; }
  // The requests' tasks, stopped after the server as the program's exit does.
  hub::TaskGroup& requests() { return requests_; }
  std::uint16_t port() { return remote_server_port(state_).value_or(0); }
  std::string ws_url() { return "ws://127.0.0.1:" + std::to_string(port()) + "/ws"; }

private:
  template <typename Body>
  boost::asio::awaitable<void> serve(Body body) {
    auto started = co_await start_remote_server(state_);
    EXPECT_TRUE(started) << started.error();
    co_await body();
    co_await stop_remote_server(state_);
    co_await requests_.stop();
  }

  kestrune::testing::CommandHarness harness_;
  RemoteState state_;
  boost::asio::io_context io_;
  hub::TaskGroup requests_{io_.get_executor()};
};

// The next text message; "<ended>" once the connection is over. Other frames are skipped.
inline boost::asio::awaitable<std::string> next_text(net::WsConnection& ws) {
  for (;;) {
    auto received = co_await ws.receive();
    if (!received || !*received || (*received)->kind == net::WsFrameKind::close) {
      co_return "<ended>";
    }
    if ((*received)->kind == net::WsFrameKind::text) {
      co_return (*received)->payload;
    }
  }
}

inline boost::asio::awaitable<net::WsConnection> connect(const std::string& url) {
  auto ws = co_await net::ws_connect(url);
  if (!ws) {
    throw std::runtime_error("connect: " + ws.error());
  }
  co_return std::move(*ws);
}

// Connected and logged in with the rig's code.
inline boost::asio::awaitable<net::WsConnection> log_in(const std::string& url, const std::string& code = rig_code) {
  auto ws = co_await connect(url);
  (void)co_await ws.send(net::WsFrame::text(R"({"auth":")" + code + R"("})"));
  const auto answer = co_await next_text(ws);
  EXPECT_EQ(answer, auth_ok_text);
  co_return ws;
}

// Waits, on the runtime's clock, until the condition holds; the test's deadline bounds it.
template <typename Condition>
boost::asio::awaitable<void> until(Condition condition) {
  while (!condition()) {
    co_await net::sleep(1ms);
  }
}

}  // namespace kestrune::remote::testing
