#include "net/ws_stream.hpp"

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/task.hpp"
#include "net/ws_client.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::WsScript;

constexpr auto loop_host = "stream.bybit.com";
const std::string loop_url = "wss://stream.bybit.com/v5/public/linear";
constexpr auto loop_path = "/v5/public/linear";

// One stream read on virtual time against the fake peer; the handlers see `reading` as it goes.
struct Reading {
  bool connected = false;
  bool handling = false;
  std::vector<Duration> wakes;  // after the start
  std::optional<WsStreamEnd> ended;
  Duration ended_after{};
};

// A connection's frames as they come, read without read_ws_stream.
struct Received {
  WsConnection* open = nullptr;  // while the stream is open
  std::vector<std::string> payloads;
  std::optional<std::string> failed;
};

asio::awaitable<void> receive_all(std::string url, WsConnectOptions options, Received& received) {
  auto connected = co_await ws_connect(url, options);
  if (!connected) {
    received.failed = connected.error();
    co_return;
  }
  received.open = &*connected;
  for (;;) {
    auto frame = co_await connected->receive();
    if (!frame || !*frame) {
      received.failed = frame ? std::string("ended") : frame.error();
      received.open = nullptr;
      co_return;
    }
    received.payloads.push_back((*frame)->payload);
  }
}

// The peer's script for a paced reader: "a" once the client says "ready" (so it comes in a read of its own,
// not with the upgrade's answer), the burst once it says "next", and "c" once it says "last".
WsScript paced_script(const std::vector<std::string>& burst) {
  std::vector<fakes::WsStep> steps{fakes::ws_await(WsFrame::text("ready")), fakes::ws_send(WsFrame::text("a")),
                                   fakes::ws_await(WsFrame::text("next"))};
  for (const auto& payload : burst) {
    steps.push_back(fakes::ws_send(WsFrame::text(payload)));
  }
  steps.push_back(fakes::ws_await(WsFrame::text("last")));
  steps.push_back(fakes::ws_send(WsFrame::text("c")));
  return WsScript{.steps = std::move(steps)};
}

// Whether `count` frames came before the stream failed.
bool received_count(testing::VirtualRuntime& runtime, Received& received, std::size_t count) {
  return runtime.wait_for([&] { return received.payloads.size() >= count || received.failed; }) && !received.failed;
}

// Waits for the stream to open, says "ready" and waits for the peer's "a".
::testing::AssertionResult first_frame_read(testing::VirtualRuntime& runtime, Received& received) {
  if (!runtime.wait_for([&] { return received.open != nullptr || received.failed; }) || received.open == nullptr) {
    return ::testing::AssertionFailure() << "the stream did not open: " << received.failed.value_or("");
  }
  if (!received.open->push(WsFrame::text("ready")) || !received_count(runtime, received, 1)) {
    return ::testing::AssertionFailure() << "the first read waited";
  }
  return ::testing::AssertionSuccess();
}

class WsStreamTest : public ::testing::Test {
protected:
  WsStreamTest() { set_net_overrides(fake_.overrides_for({std::string(loop_host) + ":443"})); }
  ~WsStreamTest() override {
    if (task_) {
      task_->abort();
      runtime_.wait_for([&] { return task_->is_finished(); });
    }
    set_net_overrides({});
  }

  // Reads with a 1 s idle limit; a "slow" frame keeps its handler busy for 5 s, a "busy" one for 0.9 s (less
  // than the limit, so no watch sees it); the wakes ask to come back
  // every 300 ms and end the reading at the third.
  void start(bool with_wakes) {
    task_.emplace(spawn(runtime_.executor(), [](Reading& reading, bool with_wakes) -> asio::awaitable<void> {
      auto connected = co_await ws_connect(loop_url);
      if (!connected) {
        reading.ended = std::unexpected(connected.error());
        co_return;
      }
      const auto executor = co_await asio::this_coro::executor;
      const auto start = now(executor);
      reading.connected = true;
      WsStreamHandlers handlers{.on_frame = [&](const WsFrame& frame, WsFrameTaken) -> asio::awaitable<WsStreamStep> {
        if (frame.payload == "slow" || frame.payload == "busy") {
          // A busy frame is handled once the frame after it has come: the two are one burst.
          while (frame.payload == "busy" && !connected->has_frame()) {
            co_await asio::post(executor, asio::use_awaitable);
          }
          reading.handling = true;
          co_await sleep(frame.payload == "slow" ? Duration(5s) : Duration(900ms));
          reading.handling = false;
        }
        co_return std::nullopt;
      }};
      if (with_wakes) {
        handlers.on_wake = [&](SteadyTime at) -> asio::awaitable<WsWake> {
          reading.wakes.push_back(at - start);
          if (reading.wakes.size() == 3) {
            co_return std::unexpected(std::string("enough"));
          }
          co_return at + 300ms;
        };
      }
      WsStreamRules rules{.idle = 1s, .idle_text = "idle"};
      reading.ended = co_await read_ws_stream(*connected, std::move(rules), std::move(handlers));
      reading.ended_after = now(executor) - start;
    }(reading_, with_wakes)));
    ASSERT_TRUE(runtime_.wait_for([&] { return reading_.connected || reading_.ended; }));
  }

  FakeServer fake_{{.hosts = {loop_host}}};
  testing::VirtualRuntime runtime_{0};
  Reading reading_;
  Received received_;
  std::optional<JoinHandle<void>> task_;
};

// The idle limit counts the peer's silence only: a handler busy past it ends nothing, and the limit runs
// again from the handler's end.
TEST_F(WsStreamTest, AHandlersOwnWaitIsNotSilence) {
  fake_.on_ws(loop_path, WsScript{.steps = {fakes::ws_send(WsFrame::text("slow"))}});
  start(/*with_wakes=*/false);
  ASSERT_TRUE(runtime_.wait_for([&] { return reading_.handling; }));
  runtime_.advance(4900ms, 100ms);
  runtime_.settle();
  EXPECT_FALSE(reading_.ended) << "ended while the handler waited";
  runtime_.advance(1s, 100ms);
  runtime_.settle();
  EXPECT_FALSE(reading_.ended) << "the limit ran from the frame, not from the handler's end";
  runtime_.advance(100ms, 100ms);
  ASSERT_TRUE(runtime_.wait_for([&] { return reading_.ended.has_value(); }));
  EXPECT_EQ(*reading_.ended, WsStreamEnd(std::unexpected(std::string("idle"))));
  EXPECT_GE(reading_.ended_after, 6s);
}

// A frame that came while a handler was busy is taken without a wait (and without reading the clock); the
// silence after it still counts from when the reader began to wait, not from the burst's first frame.
TEST_F(WsStreamTest, SilenceCountsFromTheEndOfABurst) {
  fake_.on_ws(loop_path, WsScript{.steps = {fakes::ws_send(WsFrame::text("busy")), fakes::ws_send(WsFrame::text("a"))}});
  start(/*with_wakes=*/false);
  ASSERT_TRUE(runtime_.wait_for([&] { return reading_.handling; }));
  runtime_.advance(1800ms, 100ms);
  runtime_.settle();
  EXPECT_FALSE(reading_.ended) << "the limit ran from the burst's first frame";
  runtime_.advance(200ms, 100ms);
  ASSERT_TRUE(runtime_.wait_for([&] { return reading_.ended.has_value(); }));
  EXPECT_EQ(*reading_.ended, WsStreamEnd(std::unexpected(std::string("idle"))));
  EXPECT_GE(reading_.ended_after, 1900ms);
}

// The owner's wakes come at the start and then when it asks, and one of them may end the reading; the
// frames in between move nothing of that schedule.
TEST_F(WsStreamTest, WakesComeWhenAskedAndMayEndTheReading) {
  fake_.on_ws(loop_path, WsScript{.steps = {fakes::ws_send(WsFrame::text("a")), fakes::ws_send(WsFrame::text("b"))}});
  start(/*with_wakes=*/true);
  runtime_.advance(900ms, 100ms);
  ASSERT_TRUE(runtime_.wait_for([&] { return reading_.ended.has_value(); }));
  EXPECT_EQ(*reading_.ended, WsStreamEnd(std::unexpected(std::string("enough"))));
  EXPECT_EQ(reading_.wakes, (std::vector<Duration>{0ms, 300ms, 600ms}));
}

// The stream's own ends: a close frame, and a peer that vanishes without one.
TEST_F(WsStreamTest, TheStreamsEndsHaveTheirTexts) {
  struct Case {
    std::string_view name;
    fakes::WsStep end;
    std::string_view text;
  };
  const Case cases[] = {
      {"close_frame", fakes::ws_close(1000, "bye"), ws_close_frame_text},
      {"dropped", fakes::ws_drop(), ws_stream_closed_text},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    reading_ = {};
    fake_.on_ws(loop_path, WsScript{.steps = {fakes::ws_send(WsFrame::text("a")), test.end}});
    start(/*with_wakes=*/false);
    ASSERT_TRUE(runtime_.wait_for([&] { return reading_.ended.has_value(); }));
    EXPECT_EQ(*reading_.ended, WsStreamEnd(std::unexpected(std::string(test.text))));
  }
}

// A paced connection: a frame that comes in the slot of the read before it waits for the next slot, and
// everything that came meanwhile arrives with it; a connection that has not read in the current slot (a
// quiet one) reads at once. The peer's script goes on when the client asks.
TEST_F(WsStreamTest, ABusyStreamReadsOnceAPaceAndAQuietOneAtOnce) {
  constexpr auto pace = 5ms;
  fake_.on_ws(loop_path, paced_script(std::vector<std::string>(20, "b")));
  task_.emplace(spawn(runtime_.executor(), receive_all(loop_url, {.limits = {.read_pace = pace}}, received_)));
  const auto received = [&](std::size_t count) { return received_count(runtime_, received_, count); };
  ASSERT_TRUE(first_frame_read(runtime_, received_));

  ASSERT_TRUE(received_.open->push(WsFrame::text("next")));
  ASSERT_TRUE(runtime_.wait_for([&] { return fake_.ws_sent() == 21 && runtime_.clock().sleepers() > 0; }));
  runtime_.settle();
  EXPECT_EQ(received_.payloads.size(), 1u) << "read again within the slot";

  runtime_.advance(pace, pace);
  ASSERT_TRUE(received(21));
  std::vector<std::string> wanted{"a"};
  wanted.insert(wanted.end(), 20, "b");
  EXPECT_EQ(received_.payloads, wanted);

  runtime_.advance(pace, pace);  // quiet for a slot
  ASSERT_TRUE(received_.open->push(WsFrame::text("last")));
  EXPECT_TRUE(received(22)) << "a quiet stream's frame waited for the clock";
  EXPECT_EQ(received_.payloads.back(), "c");
}

// While a paced read is held the socket wakes no one for small arrivals; the read after the hold still takes
// everything that came meanwhile, below the socket's mark or past it, whole and in order, over TLS and plain
// TCP alike, and a frame after it on a quiet stream is read at once, not when more has come.
TEST(WsPacedRead, TakesAllThatCameDuringTheHoldAndAQuietFrameAtOnce) {
  constexpr auto pace = 5ms;
  struct Case {
    std::string_view name;
    bool tls;
    std::size_t frames;
    std::size_t frame_bytes;
  };
  const Case cases[] = {
      {"tls_a_few_bytes", true, 20, 10},
      {"plain_a_few_bytes", false, 20, 10},
      {"plain_past_the_mark", false, 24, 1000},  // 24 KB, one read of the connection's
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeServer fake({.tls = test.tls, .hosts = {loop_host}});
    set_net_overrides(fake.overrides_for({std::string(loop_host) + (test.tls ? ":443" : ":80")}));
    std::vector<std::string> burst;
    for (std::size_t index = 0; index < test.frames; ++index) {
      burst.push_back(fmt::format("{:0{}}", index, test.frame_bytes));
    }
    fake.on_ws(loop_path, paced_script(burst));

    testing::VirtualRuntime runtime{0};
    Received received;
    const std::string url = std::string(test.tls ? "wss://" : "ws://") + loop_host + loop_path;
    auto task = spawn(runtime.executor(), receive_all(url, {.limits = {.read_pace = pace}}, received));
    const auto got = [&](std::size_t count) { return received_count(runtime, received, count); };
    ASSERT_TRUE(first_frame_read(runtime, received));
    ASSERT_TRUE(received.open->push(WsFrame::text("next")));
    ASSERT_TRUE(runtime.wait_for([&] { return fake.ws_sent() == 1 + test.frames && runtime.clock().sleepers() > 0; }));
    runtime.settle();
    EXPECT_EQ(received.payloads.size(), 1u) << "read again within the slot";

    runtime.advance(pace, pace);
    ASSERT_TRUE(got(1 + test.frames)) << "the read after the hold did not take all that came";
    std::vector<std::string> wanted{"a"};
    wanted.insert(wanted.end(), burst.begin(), burst.end());
    EXPECT_EQ(received.payloads, wanted);

    runtime.advance(pace, pace);  // a slot without frames: held once more, then read as a quiet stream
    ASSERT_TRUE(received.open->push(WsFrame::text("last")));
    EXPECT_TRUE(got(2 + test.frames)) << "a quiet stream's frame waited for more to come";
    EXPECT_EQ(received.payloads.back(), "c");
    task.abort();
    runtime.wait_for([&] { return task.is_finished(); });
    set_net_overrides({});
  }
}

}  // namespace
}  // namespace kestrune::net
