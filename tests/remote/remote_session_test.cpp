#include "remote/remote_session.hpp"

#include <future>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hub/hub_rig.hpp"
#include "remote/neighbour.hpp"
#include "remote/remote_rig.hpp"
#include "types/json_write.hpp"

namespace kestrune::remote {
namespace {

using namespace testing;
namespace asio = boost::asio;

using Clock = std::chrono::steady_clock;

// No SCOPED_TRACE in these bodies: gtest keeps its traces per thread, and a coroutine moves between threads.

TEST(RemoteSession, EveryFailedLoginIsAnsweredBadAfterTheDelayThenClosed) {
  struct Case {
    std::string_view name;
    std::optional<net::WsFrame> first;  // none: the browser says nothing
  };
  const Case cases[] = {
      {"wrong_code", net::WsFrame::text(R"({"auth":"1123456789abcdefghijklmnopqrstuv"})")},
      {"prefix", net::WsFrame::text(R"({"auth":"0123456789abcdefghijklmnopqrstu"})")},
      {"code_and_one_more", net::WsFrame::text(R"({"auth":"0123456789abcdefghijklmnopqrstuvw"})")},
      {"numeric_auth", net::WsFrame::text(R"({"auth":123})")},
      {"no_auth_member", net::WsFrame::text(R"({"token":"0123456789abcdefghijklmnopqrstuv"})")},
      {"not_json", net::WsFrame::text("0123456789abcdefghijklmnopqrstuv")},
      {"binary", net::WsFrame::binary(R"({"auth":"0123456789abcdefghijklmnopqrstuv"})")},
      {"silence", std::nullopt},
  };
  RemoteRig rig;
  rig.run([&]() -> asio::awaitable<void> {
    for (const auto& c : cases) {
      // Taken before the connect: the server's login timer starts at the upgrade, before connect returns here.
      const auto started_at = Clock::now();
      auto ws = co_await connect(rig.ws_url());
      if (c.first) {
        (void)co_await ws.send(*c.first);
      }
      EXPECT_EQ(co_await next_text(ws), auth_bad_text) << c.name;
      const auto waited = Clock::now() - started_at;
      EXPECT_GE(waited, rig_timings.refusal_delay + (c.first ? net::Duration(0) : rig_timings.login_timeout))
          << c.name;
      EXPECT_EQ(co_await next_text(ws), "<ended>") << c.name;
    }
    EXPECT_EQ(rig.state().clients(), 0U);
  });
}

TEST(RemoteSession, TheLoginFrameRunsNoCommandAndRequestsGetTheirIds) {
  RemoteRig rig;
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await connect(rig.ws_url());
    (void)co_await ws.send(net::WsFrame::text(R"({"auth":")" + rig_code + R"(","id":0,"cmd":"ping","args":{}})"));
    EXPECT_EQ(co_await next_text(ws), auth_ok_text);
    EXPECT_EQ(rig.state().clients(), 1U);
    struct Exchange {
      std::string_view sent, reply;
    };
    const Exchange exchanges[] = {
        {R"({"id":1,"cmd":"ping","args":{}})", R"({"id":1,"ok":true,"value":"pong"})"},
        {R"({"id":"s","cmd":"ping"})", R"({"id":"s","ok":true,"value":"pong"})"},
        {R"({"cmd":"ping","args":null})", R"({"id":null,"ok":true,"value":"pong"})"},
        {R"({"id":{"k":[1]},"cmd":"Ping"})", R"({"error":"unknown command 'Ping'","id":{"k":[1]},"ok":false})"},
        // An id without a command is handed over with the empty name.
        {R"({"id":2})", R"({"error":"unknown command ''","id":2,"ok":false})"},
        {R"({"id":3,"cmd":5})", R"({"error":"unknown command ''","id":3,"ok":false})"},
        // JSON that is not an object is a request with null id and the empty name.
        {R"([1,2])", R"({"error":"unknown command ''","id":null,"ok":false})"},
        // Two requests with one id are both answered.
        {R"({"id":4,"cmd":"ping"})", R"({"id":4,"ok":true,"value":"pong"})"},
        {R"({"id":4,"cmd":"ping"})", R"({"id":4,"ok":true,"value":"pong"})"},
    };
    for (const auto& exchange : exchanges) {
      (void)co_await ws.send(net::WsFrame::text(std::string(exchange.sent)));
      EXPECT_EQ(co_await next_text(ws), exchange.reply) << exchange.sent;
    }
  });
}

// A footprint reply is written from its slices, the kept bars where they lie: the browser gets one text frame,
// the same before the bars were kept and after.
TEST(RemoteSession, AFootprintWrittenFromItsSlicesArrivesAsOneFrame) {
  hub::testing::HubRig hub_rig{hub::testing::silent_streams()};
  hub_rig.start();
  hub::testing::fill_history(hub_rig, "BTCUSDT", /*hours=*/2);
  RemoteRig rig(rig_timings, hub_rig.hub_handle());
  const std::string request = fmt::format(
      R"({{"id":1,"cmd":"footprint","args":{{"symbol":"BTCUSDT","tfMin":1,"from":{},"to":{},"group":1,"mask":65535}}}})",
      hub_rig.now_ms() - 2 * 3'600'000, hub_rig.now_ms());
  std::vector<std::string> frames;
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await log_in(rig.ws_url());
    for (int call = 0; call < 2; ++call) {
      net::WsFrame sent = net::WsFrame::text(request);
      (void)co_await ws.send(std::move(sent));
      frames.push_back(co_await next_text(ws));
    }
  });
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[1], frames[0]);
  EXPECT_TRUE(frames[0].starts_with(R"({"id":1,"ok":true,"value":{"bars":[{"cells":)")) << frames[0].substr(0, 80);
  const auto reply = boost::json::parse(frames[0]);
  EXPECT_GT(reply.at("value").at("bars").as_array().size(), 30U);
}

// A candles request whose klines hold their thread, as a long computation does, until released.
struct HeldCandles {
  HeldCandles() {
    hub_rig.start();
    venue().answer_klines([held = release.get_future().share()](const std::string&, std::int64_t, std::int64_t) {
      (void)held.wait_for(5s);  // bounded, so a test that waits for this request fails instead of hanging
      return std::vector<types::LiveCandle>{};
    });
  }
  fakes::MarketVenue& venue() { return hub_rig.venue(types::VenueId::binance); }
  // Sent as request 1; returns once the request holds its thread.
  asio::awaitable<void> send(net::WsConnection& ws) {
    (void)co_await ws.send(net::WsFrame::text(R"({"id":1,"cmd":"candles","args":{"symbol":"BTCUSDT","tfMin":1}})"));
    co_await until([this] { return venue().count_calls("klines") > 0; });
  }

  hub::testing::HubRig hub_rig{hub::testing::silent_streams()};
  std::promise<void> release;
};

// Were requests run one after another, or on the session's strand, the fast answer would come second.
TEST(RemoteSession, ASlowRequestThenAFastOneAreAnsweredFastFirst) {
  HeldCandles slow;
  RemoteRig rig(rig_timings, slow.hub_rig.hub_handle());
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await log_in(rig.ws_url());
    co_await slow.send(ws);
    // The held request belongs to the group the exit stops, not to nobody.
    EXPECT_EQ(rig.requests().running(), 1U);
    (void)co_await ws.send(net::WsFrame::text(R"({"id":2,"cmd":"ping"})"));
    EXPECT_EQ(co_await next_text(ws), R"({"id":2,"ok":true,"value":"pong"})");
    slow.release.set_value();
    EXPECT_TRUE((co_await next_text(ws)).starts_with(R"({"id":1,"ok":true,"value":{)"));
  });
}

// The exit stops the server before the requests: a session must end at once even while one of its requests
// runs on, or the stop would wait for that command to finish.
TEST(RemoteSession, TheServersStopEndsASessionWhileItsRequestRunsOn) {
  HeldCandles slow;
  RemoteRig rig(rig_timings, slow.hub_rig.hub_handle());
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await log_in(rig.ws_url());
    co_await slow.send(ws);
    co_await stop_remote_server(rig.state());
    EXPECT_EQ(rig.requests().running(), 1U);
    slow.release.set_value();
    // Let go, it ends on its own with no session to answer; the hub's rig stops only after it.
    co_await until([&] { return rig.requests().running() == 0; });
  });
}

// A value as a failure shows it: a big document by its size alone.
std::string shown(const boost::json::value& value) {
  auto text = types::write_json(value);
  return text.size() <= 64 ? text : fmt::format("<{} bytes of JSON>", text.size());
}

// A page's offline queue sends its saved documents back to back once the link is up again: the last one sent
// must be what stays stored, and a read sent after them must see it. Each sequence goes out in one burst, a
// few times over. A big document takes longer to take in than a small one after it, so requests run side by
// side would let the older land last.
TEST(RemoteSession, KeyValueRequestsSentTogetherTakeEffectInTheOrderSent) {
  struct Case {
    std::string_view name;
    std::vector<std::optional<std::string>> writes;  // none: kv_del
    std::optional<std::string> stored;
  };
  const std::string big(max_request_bytes / 2, 'o');
  const Case cases[] = {
      {"bigger_then_smaller", {big, "new"}, "new"},
      {"sets", {"old", big, "newest"}, "newest"},
      {"set_then_delete", {big, std::nullopt}, std::nullopt},
      {"delete_then_set", {std::nullopt, "new"}, "new"},
  };
  constexpr int bursts = 8;
  hub::testing::HubRig hub_rig(hub::testing::silent_streams());
  hub_rig.start();
  RemoteRig rig(rig_timings, hub_rig.hub_handle());
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await log_in(rig.ws_url());
    std::int64_t id = 0;
    for (const auto& c : cases) {
      for (int burst = 0; burst < bursts; ++burst) {
        for (const auto& write : c.writes) {
          const auto request = write ? boost::json::value{{"id", ++id}, {"cmd", "kv_set"},
                                                          {"args", {{"key", "ui:state:remote"}, {"value", *write}}}}
                                     : boost::json::value{{"id", ++id}, {"cmd", "kv_del"},
                                                          {"args", {{"key", "ui:state:remote"}}}};
          (void)ws.push(net::WsFrame::text(types::write_json(request)));
        }
        const auto read_id = ++id;
        (void)ws.push(net::WsFrame::text(types::write_json(boost::json::value{
            {"id", read_id}, {"cmd", "kv_get"}, {"args", {{"key", "ui:state:remote"}}}})));
        boost::json::value read;
        for (std::size_t replies = 0; replies <= c.writes.size(); ++replies) {
          const auto reply = boost::json::parse(co_await next_text(ws));
          EXPECT_EQ(reply.at("ok"), true) << c.name << ": " << types::write_json(reply);
          if (reply.at("id") == read_id) {
            read = reply.at("value");
          }
        }
        const boost::json::value want = c.stored ? boost::json::value(*c.stored) : boost::json::value(nullptr);
        EXPECT_EQ(shown(read), shown(want)) << c.name << " burst " << burst;
      }
    }
  });
}

TEST(RemoteSession, UnreadableAndOtherFramesGetNoAnswerAndTheSessionStays) {
  RemoteRig rig;
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await log_in(rig.ws_url());
    (void)co_await ws.send(net::WsFrame::text("{not json"));
    (void)co_await ws.send(net::WsFrame::binary(R"({"id":9,"cmd":"ping"})"));
    (void)co_await ws.send(net::WsFrame::ping("p"));
    // The largest message still allowed is read (and, not being JSON, dropped).
    (void)co_await ws.send(net::WsFrame::text(std::string(max_request_bytes, 'x')));
    (void)co_await ws.send(net::WsFrame::text(R"({"id":1,"cmd":"ping"})"));
    EXPECT_EQ(co_await next_text(ws), R"({"id":1,"ok":true,"value":"pong"})");
    EXPECT_EQ(rig.state().clients(), 1U);
  });
}

TEST(RemoteSession, AMessageOverTheLimitEndsTheSessionAndUncountsIt) {
  RemoteRig rig;
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await log_in(rig.ws_url());
    EXPECT_EQ(rig.state().clients(), 1U);
    (void)co_await ws.send(net::WsFrame::text(std::string(max_request_bytes + 1, 'x')));
    EXPECT_EQ(co_await next_text(ws), "<ended>");
    co_await until([&] { return rig.state().clients() == 0 && rig.state().listeners() == 0; });
  });
}

TEST(RemoteSession, ClientsAreCountedWhileLoggedInOnly) {
  RemoteRig rig;
  rig.run([&]() -> asio::awaitable<void> {
    auto waiting = co_await connect(rig.ws_url());  // connected, not logged in
    auto first = co_await log_in(rig.ws_url());
    auto second = co_await log_in(rig.ws_url());
    EXPECT_EQ(rig.state().clients(), 2U);
    (void)co_await first.send(net::WsFrame::close(1000, "bye"));
    co_await until([&] { return rig.state().clients() == 1; });
    (void)co_await second.send(net::WsFrame::text(R"({"id":1,"cmd":"ping"})"));
    EXPECT_EQ(co_await next_text(second), R"({"id":1,"ok":true,"value":"pong"})");
  });
}

TEST(RemoteSession, EventsReachLoggedInBrowsersOnlyFromTheirLoginOn) {
  RemoteRig rig;
  rig.run([&]() -> asio::awaitable<void> {
    rig.state().broadcast("before", boost::json::value{{"n", 1}});  // nobody listens: dropped
    auto first = co_await log_in(rig.ws_url());
    auto second = co_await log_in(rig.ws_url());
    rig.state().broadcast("flow", boost::json::parse(R"({"z":1,"a":{"y":null,"b":2}})"));
    const std::string want = R"({"ev":"flow","payload":{"a":{"b":2,"y":null},"z":1}})";
    EXPECT_EQ(co_await next_text(first), want);
    EXPECT_EQ(co_await next_text(second), want);
  });
}

TEST(RemoteSession, ABrowserThatFallsBehindGetsTheNewestEventsAndGoesOn) {
  constexpr int published = 3000;
  RemoteRig rig;
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await log_in(rig.ws_url());
    // Large payloads fill the socket buffers long before the last event, so the server must skip.
    const std::string filler(16 * 1024, 'f');
    for (int n = 0; n < published; ++n) {
      rig.state().broadcast("e", boost::json::value{{"n", n}, {"fill", filler}});
    }
    std::vector<std::int64_t> seen;
    while (seen.empty() || seen.back() != published - 1) {
      const auto text = co_await next_text(ws);
      if (text == "<ended>") {
        break;
      }
      seen.push_back(boost::json::parse(text).at("payload").at("n").as_int64());
    }
    if (seen.size() < remote_event_slots) {
      ADD_FAILURE() << "only " << seen.size() << " events arrived";
      co_return;
    }
    EXPECT_EQ(seen.back(), published - 1);
    EXPECT_LT(seen.size(), static_cast<std::size_t>(published));
    EXPECT_GE(seen.size(), remote_event_slots);
    EXPECT_TRUE(std::ranges::is_sorted(seen));
    // Once behind, the events held are delivered without further gaps, up to the newest.
    const auto tail = std::ranges::subrange(seen.end() - static_cast<std::ptrdiff_t>(remote_event_slots), seen.end());
    EXPECT_EQ(tail.back() - tail.front() + 1, static_cast<std::int64_t>(remote_event_slots));
    (void)co_await ws.send(net::WsFrame::text(R"({"id":1,"cmd":"ping"})"));
    EXPECT_EQ(co_await next_text(ws), R"({"id":1,"ok":true,"value":"pong"})");
  });
}

// Long waits: only the limits can end a connection within the test, and a neighbour's places stay held.
constexpr SessionTimings held_timings{.login_timeout = 60s, .refusal_delay = 60s, .max_refusal_delay = 60s};

// Past its own few places an address's connections are dropped at once, and past the places of all addresses
// together any address's are.
TEST(RemoteSession, PastTheLimitsOfWaitingLoginsConnectionsAreDroppedAtOnce) {
  const LoginLimits limits;
  RemoteRig rig(held_timings);
  rig.run([&]() -> asio::awaitable<void> {
    std::vector<Neighbour> waiting;
    const auto knock = [&](std::string from) -> asio::awaitable<Neighbour> {
      auto neighbour = co_await Neighbour::connect(std::move(from), rig.port());
      EXPECT_EQ(co_await neighbour.request("/ws"), "HTTP/1.1 101 Switching Protocols");
      co_return neighbour;
    };
    for (std::size_t n = 0; n < limits.waiting_per_peer; ++n) {
      waiting.push_back(co_await knock("127.0.0.2"));
    }
    co_await until([&] { return rig.state().logins().waiting() == limits.waiting_per_peer; });
    auto extra = co_await knock("127.0.0.2");
    EXPECT_EQ(co_await extra.next_frame(), "<ended>");
    for (std::size_t n = limits.waiting_per_peer; n < limits.waiting; ++n) {
      waiting.push_back(co_await knock(fmt::format("127.0.1.{}", n / limits.waiting_per_peer)));
    }
    co_await until([&] { return rig.state().logins().waiting() == limits.waiting; });
    auto past_all = co_await knock("127.0.0.3");
    EXPECT_EQ(co_await past_all.next_frame(), "<ended>");
    EXPECT_EQ(rig.state().logins().waiting(), limits.waiting);
  });
}

// A neighbour that opens as many silent sockets as all logins may hold, or floods wrong codes whose refusals
// wait, leaves the real browser at another address logging in at once.
TEST(RemoteSession, ANeighboursSilentSocketsOrWrongCodesLeaveAnotherAddressLoggingIn) {
  const LoginLimits limits;
  for (const bool wrong_codes : {false, true}) {
    RemoteRig rig(held_timings);
    rig.run([&]() -> asio::awaitable<void> {
      std::vector<Neighbour> flood;
      for (std::size_t n = 0; n < limits.waiting; ++n) {
        flood.push_back(co_await Neighbour::connect("127.0.0.2", rig.port()));
        if (co_await flood.back().request("/ws") == "HTTP/1.1 101 Switching Protocols" && wrong_codes) {
          co_await flood.back().send_text(R"({"auth":"1123456789abcdefghijklmnopqrstuv"})");
        }
      }
      co_await until([&] { return rig.state().logins().waiting() == limits.waiting_per_peer; });
      auto browser = co_await log_in(rig.ws_url());
      EXPECT_EQ(rig.state().clients(), 1U) << (wrong_codes ? "wrong codes" : "silent sockets");
    });
  }
}

}  // namespace
}  // namespace kestrune::remote
