/*
 * Two browser sockets send set_view commands to one remote server attached to a hub, and after
 * each command both the reply and the hub's whole view table are compared. The exchanges share
 * that table and run in order, so each expects what the earlier ones left behind; inserting or
 * moving one changes the tables expected after it. The last part ends one session from the
 * browser's side and the other by stopping the server.
 */
#include "remote/remote_request.hpp"

#include <gtest/gtest.h>

#include "hub/hub_rig.hpp"
#include "remote/remote_rig.hpp"

namespace kestrune::remote {
namespace {

using namespace testing;
namespace asio = boost::asio;

using Views = std::vector<std::pair<std::string, types::ViewSub>>;

const types::ViewSub btc{.symbol = "BTCUSDT", .tf_min = 5, .group = 10, .mask = 65535};
const types::ViewSub eth{.symbol = "ETHUSDT", .tf_min = 1, .group = 1, .mask = 21845};

// Each browser's view is kept under its own key, "remote:{n}", beside the window's.
TEST(RemoteViews, SetViewIsAnsweredHereAndKeptPerBrowser) {
  hub::testing::HubRig hub_rig;
  auto& hub = hub_rig.start();
  RemoteRig rig(rig_timings, hub_rig.hub_handle());
  rig.run([&]() -> asio::awaitable<void> {
    auto first = co_await log_in(rig.ws_url());
    auto second = co_await log_in(rig.ws_url());
    struct Exchange {
      net::WsConnection* browser;
      std::string_view sent, reply;
      Views views;
    };
    // No `view`, no `args` and a null `view` (ids 4, 6 and 7) clear the sender's entry and answer
    // ok, while a record lacking a field is an error. Id 8 pins the array's order as tf_min before
    // group, which ETHUSDT with 1 and 1 cannot show.
    const Exchange exchanges[] = {
        {&first, R"({"id":1,"cmd":"set_view","args":{"view":{"symbol":"BTCUSDT","tf_min":5,"group":10,"mask":65535}}})",
         R"({"id":1,"ok":true,"value":null})", {{"remote:1", btc}}},
        // The array form of the same record.
        {&second, R"({"id":2,"cmd":"set_view","args":{"view":["ETHUSDT",1,1,21845]}})",
         R"({"id":2,"ok":true,"value":null})", {{"remote:1", btc}, {"remote:2", eth}}},
        // A view that cannot be read leaves the browser's view as it was.
        {&first, R"({"id":3,"cmd":"set_view","args":{"view":{"symbol":"ETHUSDT","tf_min":1,"group":1}}})",
         R"({"error":"bad view: missing field `mask`","id":3,"ok":false})", {{"remote:1", btc}, {"remote:2", eth}}},
        {&second, R"({"id":4,"cmd":"set_view","args":{}})", R"({"id":4,"ok":true,"value":null})",
         {{"remote:1", btc}}},
        {&second, R"({"id":5,"cmd":"set_view","args":{"view":["ETHUSDT",1,1,21845]}})",
         R"({"id":5,"ok":true,"value":null})", {{"remote:1", btc}, {"remote:2", eth}}},
        {&second, R"({"id":6,"cmd":"set_view"})", R"({"id":6,"ok":true,"value":null})", {{"remote:1", btc}}},
        {&first, R"({"id":7,"cmd":"set_view","args":{"view":null}})", R"({"id":7,"ok":true,"value":null})", {}},
        {&first, R"({"id":8,"cmd":"set_view","args":{"view":["BTCUSDT",5,10,65535]}})",
         R"({"id":8,"ok":true,"value":null})", {{"remote:1", btc}}},
    };
    for (const auto& exchange : exchanges) {
      (void)co_await exchange.browser->send(net::WsFrame::text(std::string(exchange.sent)));
      // Waiting for the reply puts the snapshot after the command; taken right after the send, it
      // could still show the old table.
      EXPECT_EQ(co_await next_text(*exchange.browser), exchange.reply) << exchange.sent;
      EXPECT_EQ(hub.views().snapshot(), exchange.views) << exchange.sent;
    }
    // A browser that leaves takes its view with it.
    (void)co_await first.send(net::WsFrame::close(1000, "bye"));
    // A close brings no reply to wait for, so the table is polled. It can become empty because id
    // 6 already cleared the second browser's view.
    co_await until([&] { return hub.views().snapshot().empty(); });
    // So does one whose session the server's stop ends.
    (void)co_await second.send(net::WsFrame::text(R"({"id":9,"cmd":"set_view","args":{"view":["ETHUSDT",1,1,21845]}})"));
    EXPECT_EQ(co_await next_text(second), R"({"id":9,"ok":true,"value":null})");
    EXPECT_EQ(hub.views().snapshot(), (Views{{"remote:2", eth}}));
    // No polling here: the entry must be gone by the time the stop has been awaited.
    co_await stop_remote_server(rig.state());
    EXPECT_TRUE(hub.views().snapshot().empty());
  });
}

}  // namespace
}  // namespace kestrune::remote
