#include "adapters/ws/ws_session.hpp"

#include <charconv>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/task.hpp"
#include "support/run_co.hpp"
#include "support/virtual_stream.hpp"

namespace kestrune::adapters::ws_session_test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::WsScript;
using net::WsFrame;

constexpr std::string_view host = "fstream.binance.com";
const std::string stream_url = "wss://fstream.binance.com/session";

// "trades:N" gives N trades, "reply:X" answers the text X; every other frame gives nothing.
void test_parser(const WsFrame& frame, bool spot, ParsedFrame& parsed) {
  if (frame.kind != net::WsFrameKind::text) {
    return;
  }
  const std::string_view text = frame.payload;
  if (text.starts_with("trades:")) {
    int count = 0;
    std::from_chars(text.data() + 7, text.data() + text.size(), count);
    for (int index = 0; index < count; ++index) {
      parsed.trades.push_back({.symbol = "BTCUSDT", .px = 100, .sz = 1, .ts = index, .id = index + 1, .spot = spot});
    }
  } else if (text.starts_with("reply:")) {
    parsed.replies.push_back(WsFrame::text(std::string(text.substr(6))));
  }
}

using Item = std::variant<testing::Connected, types::TradeBatch>;

struct Collected {
  std::vector<Item> items;  // in the order the session handed them on
  net::TaskResult<StreamResult> result = std::unexpected(std::string("not run"));
  net::Duration connected_after{};
  net::Duration ended_after{};

  std::size_t trades() const {
    std::size_t count = 0;
    for (const auto& item : items) {
      count += std::holds_alternative<types::TradeBatch>(item) ? std::get<types::TradeBatch>(item).size() : 0;
    }
    return count;
  }
};

struct CollectOptions {
  std::function<bool(const Collected&)> stop;  // aborts the session once true
  std::size_t capacity = testing::test_ingest_room;
  bool start_full = false;                      // an empty batch takes the ingest's room before the session starts
  std::size_t close_after = 0;                  // closes the receiver after this many items
  std::function<bool()> hold;                   // the receiver takes nothing while this holds
};

// Runs one session and gathers what it sends until it ends, is stopped, or the receiver closes. The session
// runs on this thread, so its connect is noted among the batches in the order it came.
asio::awaitable<Collected> collect(WsStreamConfig config, CollectOptions options) {
  auto executor = co_await asio::this_coro::executor;
  auto [sender, batches] = net::channel<types::TradeBatch>(options.capacity);
  if (options.start_full) {
    (void)co_await sender.send({});
  }
  const auto start = net::now(executor);
  Collected collected;
  StreamSink sink(std::move(sender), [&] {
    collected.connected_after = net::now(executor) - start;
    collected.items.emplace_back(testing::Connected{});
  });
  auto session = net::spawn(executor, run_ws_session(std::move(config), /*spot=*/false, std::move(sink), test_parser));
  while (options.hold && options.hold()) {
    co_await net::sleep(1ms);
  }
  while (auto batch = co_await batches.recv()) {
    if (batch->empty()) {
      continue;  // the filler of a channel that started full
    }
    collected.items.emplace_back(std::move(*batch));
    if (options.close_after != 0 && collected.items.size() == options.close_after) {
      batches.close();
      break;
    }
    if (options.stop && options.stop(collected)) {
      session.abort();
    }
  }
  collected.result = co_await session.join();
  collected.ended_after = net::now(executor) - start;
  co_return collected;
}

WsStreamConfig config_with(std::chrono::seconds idle = 2s) {
  WsStreamConfig config;
  config.url = stream_url;
  config.idle = idle;
  return config;
}

std::string error_of(const Collected& collected) {
  if (!collected.result) {
    return "task: " + collected.result.error();
  }
  return *collected.result ? std::string("none") : collected.result->error();
}

class WsSessionTest : public ::testing::Test {
protected:
  WsSessionTest() : fake_(std::make_unique<FakeServer>(fakes::FakeServerOptions{.hosts = {std::string(host)}})) {
    net::set_net_overrides(fake_->overrides_for({std::string(host) + ":443"}));
  }
  ~WsSessionTest() override { net::set_net_overrides({}); }

  Collected run(WsStreamConfig config, CollectOptions options = {}) {
    return testing::run_co(collect(std::move(config), std::move(options)), 40s);
  }
  std::vector<WsFrame> received_texts() const {
    std::vector<WsFrame> texts;
    for (auto& frame : fake_->ws_received()) {
      if (frame.kind == net::WsFrameKind::text) {
        texts.push_back(frame);
      }
    }
    return texts;
  }

  std::unique_ptr<FakeServer> fake_;
};

// Subscribe texts go out in order, each followed by its pause, before the session announces itself.
TEST_F(WsSessionTest, SubscribesInOrderBeforeConnected) {
  fake_->on_ws("/session", WsScript{.steps = {fakes::ws_send(WsFrame::text("trades:1"))}});
  auto config = config_with();
  config.subscribe = {"sub-a", "sub-b", "sub-c"};
  const auto collected = run(config, {.stop = [](const Collected& got) { return got.trades() == 1; }});
  ASSERT_FALSE(collected.items.empty());
  EXPECT_TRUE(std::holds_alternative<testing::Connected>(collected.items.front()));
  EXPECT_GE(collected.connected_after, 180ms);
  EXPECT_EQ(received_texts(), (std::vector<WsFrame>{WsFrame::text("sub-a"), WsFrame::text("sub-b"), WsFrame::text("sub-c")}));
}

// The server's ping is answered with its payload, a parser's reply goes back, and a close frame ends it.
TEST_F(WsSessionTest, AnswersPingsAndRepliesThenEndsOnCloseFrame) {
  fake_->on_ws("/session", WsScript{.steps = {fakes::ws_send(WsFrame::ping("hello-42")),
                                              fakes::ws_send(WsFrame::text("reply:answer-1")),
                                              fakes::ws_send(WsFrame::text("trades:2")), fakes::ws_pause(200ms),
                                              fakes::ws_close(1000, "bye")}});
  const auto collected = run(config_with());
  EXPECT_EQ(error_of(collected), "ws close frame");
  EXPECT_EQ(collected.trades(), 2U);
  const auto received = fake_->ws_received();
  EXPECT_NE(std::find(received.begin(), received.end(), WsFrame::pong("hello-42")), received.end());
  EXPECT_EQ(received_texts(), std::vector<WsFrame>{WsFrame::text("answer-1")});
}

// Frames that waited while the session was held up go on as one batch; the trades of every frame before the
// close frame are handed on before the session ends. The ingest starts full, so the session holds its first
// trades until the receiver takes the filler, which it does once the fake has written every frame, the close
// included.
TEST_F(WsSessionTest, TradesReadBeforeTheCloseFrameAllGoOn) {
  fake_->on_ws("/session", WsScript{.steps = {fakes::ws_send(WsFrame::text("trades:2")),
                                              fakes::ws_send(WsFrame::text("trades:3")),
                                              fakes::ws_send(WsFrame::text("trades:4")), fakes::ws_close(1000, "bye")}});
  const auto collected =
      run(config_with(), {.capacity = 1, .start_full = true, .hold = [this] { return fake_->ws_sent() < 4; }});
  EXPECT_EQ(error_of(collected), "ws close frame");
  EXPECT_EQ(collected.trades(), 9U);
  EXPECT_LT(collected.items.size(), 4U) << "frames that waited are handed on together";
}

// A peer that vanishes without a close frame ends the session with "ws closed".
TEST_F(WsSessionTest, VanishedPeerEndsWithClosed) {
  fake_->on_ws("/session", WsScript{.steps = {fakes::ws_send(WsFrame::text("trades:1"))}});
  const auto collected = run(config_with(5s), {.stop = [this](const Collected& got) {
                                                 if (got.trades() == 1) {
                                                   fake_.reset();
                                                 }
                                                 return false;
                                               }});
  EXPECT_EQ(error_of(collected), "ws closed");
  EXPECT_EQ(collected.trades(), 1U);
}

// The peer vanishes after each frame of its script in turn: the trades of every frame sent before the drop
// are handed on, in order, and the session ends as a vanished peer does.
TEST_F(WsSessionTest, APeerDroppedAfterEachFrameLosesNoTradeReadBeforeIt) {
  constexpr int script_frames = 4;
  for (int sent = 0; sent <= script_frames; ++sent) {
    SCOPED_TRACE(sent);
    WsScript script;
    std::vector<std::int64_t> want_ids;
    for (int frame = 1; frame <= sent; ++frame) {
      script.steps.push_back(fakes::ws_send(WsFrame::text("trades:" + std::to_string(frame))));
      for (std::int64_t id = 1; id <= frame; ++id) {
        want_ids.push_back(id);
      }
    }
    script.steps.push_back(fakes::ws_drop());
    fake_->on_ws("/session", script);
    const auto collected = run(config_with(5s));
    EXPECT_EQ(error_of(collected), "ws closed");
    std::vector<std::int64_t> ids;
    for (const auto& item : collected.items) {
      if (const auto* batch = std::get_if<types::TradeBatch>(&item)) {
        for (const auto& trade : *batch) {
          ids.push_back(trade.id);
        }
      }
    }
    EXPECT_EQ(ids, want_ids);
  }
}

// Pings going out do not hold off the frame time limit: a silent server is left after one idle limit.
TEST_F(WsSessionTest, SilentServerTimesOutWhilePingsGoOut) {
  fake_->on_ws("/session", WsScript{});
  auto config = config_with(1s);
  config.ping = WsPing{100ms, "keepalive"};
  const auto collected = run(config);
  EXPECT_EQ(error_of(collected), "ws idle timeout (no frames for 1s)");
  EXPECT_GE(collected.ended_after, 1s);
  EXPECT_GE(received_texts().size(), 3U) << "the first ping goes out at once, then one per interval";
}

// Trades every 300 ms, then frames without trades: one idle limit after the last trade the session ends
// with the median gap; with fewer than five gaps the rule stays off and only silence ends it.
TEST_F(WsSessionTest, DataIdleRuleNeedsFiveGaps) {
  struct Case {
    std::string_view name;
    int trade_frames;
    std::string_view want_prefix;
  };
  const Case cases[] = {
      {"seven_gaps", 8, "ws data idle timeout (frames still arriving, no trades for 2s, median gap was "},
      {"four_gaps", 5, "ws idle timeout (no frames for 2s)"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    WsScript script;
    for (int frame = 0; frame < test.trade_frames; ++frame) {
      script.steps.push_back(fakes::ws_send(WsFrame::text("trades:1")));
      script.steps.push_back(fakes::ws_pause(300ms));
    }
    for (int frame = 0; frame < 20; ++frame) {
      script.steps.push_back(fakes::ws_send(WsFrame::text("noise")));
      script.steps.push_back(fakes::ws_pause(200ms));
    }
    fake_->on_ws("/session", script);
    const auto collected = run(config_with(2s));
    const auto error = error_of(collected);
    EXPECT_TRUE(error.starts_with(test.want_prefix)) << error;
    EXPECT_EQ(collected.trades(), static_cast<std::size_t>(test.trade_frames));
    if (test.trade_frames == 8) {
      const auto median = std::stoll(error.substr(test.want_prefix.size()));
      EXPECT_GE(median, 100);
      EXPECT_LT(median, 2000);
    }
  }
}

// A server that accepts TCP but never answers the handshake is given up on after the connect limit.
TEST_F(WsSessionTest, HandshakeThatNeverComesTimesOut) {
  fakes::SilentListener silent;
  net::set_net_overrides({.connect_to = {{std::string(host) + ":443", "127.0.0.1:" + std::to_string(silent.port())}}});
  auto config = config_with();
  config.connect_timeout = 300ms;
  const auto collected = run(config);
  EXPECT_EQ(error_of(collected), "ws connect timeout");
  EXPECT_TRUE(collected.items.empty());
}

// An ingest that closes while a frame's trades wait for room ends the session quietly.
TEST_F(WsSessionTest, IngestClosedWhileABatchWaitsEndsQuietly) {
  fake_->on_ws("/session", WsScript{.steps = {fakes::ws_send(WsFrame::text("trades:5")), fakes::ws_pause(100ms),
                                              fakes::ws_send(WsFrame::text("trades:5"))}});
  const auto collected = run(config_with(10s), {.capacity = 1, .close_after = 2});
  EXPECT_EQ(error_of(collected), "none");
  EXPECT_LT(collected.ended_after, 10s) << "ended by the closed channel, not by the idle limit";
}

// Frames the parser cannot read and messages past the size limit are dropped; the session goes on. On
// virtual time: however long the large frame takes to arrive, no idle limit runs out meanwhile.
TEST_F(WsSessionTest, GarbageAndOversizeFramesNeverEndTheSession) {
  const std::string oversize(net::WsLimits{}.max_message_bytes + 1, 'x');
  fake_->on_ws("/session", WsScript{.steps = {fakes::ws_send(WsFrame::text("{{{not json")),
                                              fakes::ws_send(WsFrame::binary(std::string("\x00\xff\x10", 3))),
                                              fakes::ws_send(WsFrame::text(oversize)),
                                              fakes::ws_send(WsFrame::pong("unasked")),
                                              fakes::ws_send(WsFrame::text("trades:2"))}});
  testing::VirtualStream session([](StreamSink sink) {
    return run_ws_session(config_with(5s), /*spot=*/false, std::move(sink), test_parser);
  });
  ASSERT_TRUE(session.run_until([&] { return session.trades() == 2 || session.result(); }, 40s));
  EXPECT_EQ(session.trades(), 2U);
  EXPECT_FALSE(session.result()) << "the session ended: " << (*session.result() ? "none" : session.result()->error());
}

}  // namespace
}  // namespace kestrune::adapters::ws_session_test
