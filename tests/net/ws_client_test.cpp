#include "net/ws_client.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "fakes/raw_peer.hpp"
#include "net/inflate.hpp"
#include "support/run_co.hpp"
#include "types/shared_text.hpp"

namespace asio = boost::asio;

namespace kestrune::net {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::WsScript;
using testing::run_co;

constexpr auto stream_host = "stream.bybit.com";
const std::string stream_url = "wss://stream.bybit.com/v5/public/linear";
constexpr auto stream_path = "/v5/public/linear";

asio::awaitable<WsConnection> connect(std::string url, WsConnectOptions options = {}) {
  auto connected = co_await ws_connect(std::move(url), options);
  if (!connected) {
    throw std::runtime_error(connected.error());
  }
  co_return std::move(*connected);
}

// The next frame; a stream that ends or fails here is a test failure.
asio::awaitable<WsFrame> next_frame(WsConnection& connection) {
  auto received = co_await connection.receive();
  if (!received) {
    throw std::runtime_error(received.error());
  }
  if (!*received) {
    throw std::runtime_error("stream ended");
  }
  co_return std::move(**received);
}

asio::awaitable<bool> stream_ended(WsConnection& connection) {
  auto received = co_await connection.receive();
  co_return received.has_value() && !received->has_value();
}

bool contains(const std::vector<WsFrame>& frames, const WsFrame& wanted) {
  return std::find(frames.begin(), frames.end(), wanted) != frames.end();
}

// A TLS fake for a real venue host, reached through the connect-to override and the test CA.
class WsClientTest : public ::testing::Test {
protected:
  explicit WsClientTest(WsLimits server_limits = {})
      : fake_({.hosts = {stream_host}, .ws = server_limits}) {
    set_net_overrides(fake_.overrides_for({"stream.bybit.com:443"}));
  }
  ~WsClientTest() override { set_net_overrides({}); }

  FakeServer fake_;
};

TEST_F(WsClientTest, EveryFrameKindRoundTrips) {
  fake_.on_ws(stream_path, WsScript{.echo = true});
  const std::string bytes("\0\x01\xff\x7f", 4);
  run_co([&]() -> asio::awaitable<void> {
    auto ws = co_await connect(stream_url);
    EXPECT_TRUE(co_await ws.send(WsFrame::text("{\"op\":\"subscribe\"}")));
    EXPECT_EQ(co_await next_frame(ws), WsFrame::text("{\"op\":\"subscribe\"}"));
    EXPECT_TRUE(co_await ws.send(WsFrame::binary(bytes)));
    EXPECT_EQ(co_await next_frame(ws), WsFrame::binary(bytes));
    // The server's stack answers a ping with a pong of the same payload.
    EXPECT_TRUE(co_await ws.send(WsFrame::ping("p-1")));
    EXPECT_EQ(co_await next_frame(ws), WsFrame::pong("p-1"));
    EXPECT_TRUE(co_await ws.send(WsFrame::pong("unasked")));
  }());
  ASSERT_TRUE(fake_.wait_for([&] { return contains(fake_.ws_received(), WsFrame::pong("unasked")); }));
  const auto received = fake_.ws_received();
  for (const auto& sent : {WsFrame::text("{\"op\":\"subscribe\"}"), WsFrame::binary(bytes), WsFrame::ping("p-1"),
                           WsFrame::pong("unasked")}) {
    EXPECT_TRUE(contains(received, sent)) << sent.payload;
  }
  ASSERT_FALSE(fake_.requests().empty());
  EXPECT_EQ(fake_.requests().back().header("host"), "stream.bybit.com");
}

// A text frame written from slices leaves as one message, its payload first, and the frame alone keeps the slices'
// texts alive until they are written: the sender lets go of them as soon as it has pushed the frame.
TEST_F(WsClientTest, ASlicedTextFrameLeavesAsOneMessage) {
  fake_.on_ws(stream_path, WsScript{.echo = true});
  std::string letters(300'000, ' ');
  for (std::size_t index = 0; index < letters.size(); ++index) {
    letters[index] = static_cast<char>('a' + index % 26);
  }
  const std::string want = "head-" + letters.substr(10, 200'000) + letters.substr(250'000) + "-tail";
  run_co([&]() -> asio::awaitable<void> {
    auto ws = co_await connect(stream_url);
    {
      const auto kept = std::make_shared<const std::string>(letters);
      const auto tail = std::make_shared<const std::string>("-tail");
      types::SharedText slices;
      slices.add(kept, std::string_view(*kept).substr(10, 200'000));
      slices.add(kept, std::string_view(*kept).substr(250'000));
      slices.add(tail, *tail);
      WsFrame frame = WsFrame::text_slices(std::move(slices));
      frame.payload = "head-";
      EXPECT_EQ(frame.size(), want.size());
      EXPECT_TRUE(ws.push(std::move(frame)));
    }
    const WsFrame echoed = co_await next_frame(ws);
    EXPECT_EQ(echoed.kind, WsFrameKind::text);
    EXPECT_EQ(echoed.payload, want);
  }());
}

TEST_F(WsClientTest, ServerScriptArrivesInOrderAndPingsAreAnswered) {
  fake_.on_ws(stream_path, WsScript{.steps = {
                                        fakes::ws_send(WsFrame::text("first")),
                                        fakes::ws_send(WsFrame::ping("hb-7")),
                                        // The server's closing handshake would swallow a pong still on its way.
                                        fakes::ws_await(WsFrame::pong("hb-7")),
                                        fakes::ws_pause(50ms),  // silence between frames changes nothing
                                        fakes::ws_send(WsFrame::binary("second")),
                                        fakes::ws_close(1001, "restarting"),
                                    }});
  const auto frames = run_co([&]() -> asio::awaitable<std::vector<WsFrame>> {
    auto ws = co_await connect(stream_url);
    std::vector<WsFrame> out;
    for (int index = 0; index < 4; ++index) {
      out.push_back(co_await next_frame(ws));
    }
    EXPECT_TRUE(co_await stream_ended(ws));
    co_return out;
  }());
  const std::vector<WsFrame> expected = {WsFrame::text("first"), WsFrame::ping("hb-7"), WsFrame::binary("second"),
                                         WsFrame::close(1001, "restarting")};
  EXPECT_EQ(frames, expected);
  // The pong went out by itself, with the ping's payload, though the client never answered in code.
  EXPECT_TRUE(fake_.wait_for([&] { return contains(fake_.ws_received(), WsFrame::pong("hb-7")); }));
}

// Payloads handed back are read into again: each frame still holds exactly its own bytes (a short one after a
// long one keeps none of the long one's tail), and each has the room past its end that parsers read into.
TEST_F(WsClientTest, RecycledPayloadsHoldOnlyTheirOwnFrame) {
  const std::vector<WsFrame> sent = {WsFrame::text(std::string(3000, 'a')), WsFrame::text("b"),
                                     WsFrame::binary(std::string(70, 'c')), WsFrame::text(""),
                                     WsFrame::text(std::string(5000, 'd'))};
  // The peer sends each frame only when asked, so every payload is back before the read after next starts.
  WsScript script;
  for (std::size_t index = 0; index < sent.size(); ++index) {
    script.steps.push_back(fakes::ws_send(sent[index]));
    script.steps.push_back(fakes::ws_await(WsFrame::text(fmt::format("next {}", index))));
  }
  fake_.on_ws(stream_path, std::move(script));
  run_co([&]() -> asio::awaitable<void> {
    auto ws = co_await connect(stream_url);
    for (std::size_t index = 0; index < sent.size(); ++index) {
      auto got = co_await next_frame(ws);
      EXPECT_EQ(got, sent[index]);
      EXPECT_GE(got.payload.capacity() - got.payload.size(), ws_payload_room_bytes) << got.payload.size();
      ws.recycle(std::move(got.payload));
      auto ask = WsFrame::text(fmt::format("next {}", index));
      EXPECT_TRUE(co_await ws.send(std::move(ask)));
    }
  }());
}

// A peer that vanishes without a close frame ends the stream; it is not an error.
TEST_F(WsClientTest, DroppedPeerEndsTheStream) {
  fake_.on_ws(stream_path, WsScript{.steps = {fakes::ws_send(WsFrame::text("last words")), fakes::ws_drop()}});
  run_co([&]() -> asio::awaitable<void> {
    auto ws = co_await connect(stream_url);
    EXPECT_EQ(co_await next_frame(ws), WsFrame::text("last words"));
    EXPECT_TRUE(co_await stream_ended(ws));
    EXPECT_TRUE(co_await stream_ended(ws));  // and stays ended
    EXPECT_FALSE(co_await ws.send(WsFrame::text("too late")));
  }());
}

TEST_F(WsClientTest, OversizeMessageIsDroppedAndTheStreamGoesOn) {
  constexpr std::size_t cap = WsLimits{}.max_message_bytes;
  static_assert(cap == 16 * 1024 * 1024);
  fake_.on_ws(stream_path, WsScript{.steps = {
                                        fakes::ws_send(WsFrame::binary(std::string(cap, 'a'))),
                                        fakes::ws_send(WsFrame::text(std::string(cap + 1, 'b'))),
                                        fakes::ws_send(WsFrame::text("after")),
                                    }});
  run_co(
      [&]() -> asio::awaitable<void> {
        auto ws = co_await connect(stream_url);
        const auto at_cap = co_await next_frame(ws);
        EXPECT_EQ(at_cap.kind, WsFrameKind::binary);
        EXPECT_EQ(at_cap.payload.size(), cap);
        EXPECT_EQ(co_await next_frame(ws), WsFrame::text("after"));
        EXPECT_EQ(ws.oversize_dropped(), 1u);
      }(),
      60s);
}

// Venues send gzip binary frames; one that would inflate past the cap is refused, and the next still reads.
TEST_F(WsClientTest, GzipBombIsRefusedAndTheStreamGoesOn) {
  fake_.on_ws(stream_path, WsScript{.steps = {
                                        fakes::ws_send(fakes::gzip_frame(std::string(max_inflated_bytes, '0'))),
                                        fakes::ws_send(fakes::gzip_frame(std::string(max_inflated_bytes + 1, '0'))),
                                        fakes::ws_send(fakes::gzip_frame("{\"after\":1}")),
                                    }});
  const auto inflated = run_co([&]() -> asio::awaitable<std::vector<std::expected<std::string, std::string>>> {
    auto ws = co_await connect(stream_url);
    std::vector<std::expected<std::string, std::string>> out;
    for (int index = 0; index < 3; ++index) {
      const auto frame = co_await next_frame(ws);
      EXPECT_EQ(frame.kind, WsFrameKind::binary);
      EXPECT_LT(frame.payload.size(), 64u * 1024);  // the bombs are small on the wire
      out.push_back(inflate_payload(frame.payload, Compression::gzip));
    }
    co_return out;
  }());
  ASSERT_EQ(inflated.size(), 3u);
  ASSERT_TRUE(inflated[0].has_value()) << inflated[0].error();
  EXPECT_EQ(inflated[0]->size(), max_inflated_bytes);
  EXPECT_EQ(inflated[1], std::unexpected("inflate: output over 8388608 bytes"));
  EXPECT_EQ(inflated[2], "{\"after\":1}");
}

// The fake's outbox is small so a client that stops reading shows within a few hundred kilobytes.
class WsBackPressureTest : public WsClientTest {
protected:
  WsBackPressureTest() : WsClientTest(WsLimits{.outbox_bytes = 256 * 1024}) {}
};

// A receiver that stops pulling stops reading the socket: the sender's queue fills and it gives up on the
// client, rather than the client buffering the whole flood.
TEST_F(WsBackPressureTest, StoppedReceiverHoldsTheSenderBack) {
  constexpr std::size_t flood = 100'000;
  fake_.on_ws(stream_path, WsScript{.steps = {fakes::ws_flood(WsFrame::text(std::string(1024, 't')), flood)}});
  run_co(
      [&]() -> asio::awaitable<void> {
        auto ws = co_await connect(stream_url);
        EXPECT_TRUE(fake_.wait_for([&] { return fake_.ws_slow_closes() == 1; }, 30s));
        std::size_t texts = 0;
        for (;;) {
          auto frame = co_await next_frame(ws);
          if (frame.kind != WsFrameKind::text) {
            EXPECT_EQ(frame, WsFrame::close(ws_close_policy, std::string(ws_slow_reason)));
            break;
          }
          ++texts;
        }
        EXPECT_LT(texts, flood);
        EXPECT_TRUE(co_await stream_ended(ws));
      }(),
      60s, /*threads=*/2);  // one thread waits on the fake while the other keeps the connection running
}

// Frames pushed without waiting queue up to the outbox cap: against a peer that stopped reading, a push
// fails once the cap is reached instead of the queue growing, and the connection is given up.
TEST_F(WsBackPressureTest, PushToStuckPeerFailsAtTheCap) {
  fake_.on_ws("/stuck", WsScript{.read = false});
  constexpr std::size_t outbox_bytes = 256 * 1024;
  constexpr std::size_t frame_bytes = 16 * 1024;
  constexpr std::size_t most_pushes = 2000;  // 32 MiB, far past any socket buffer
  const std::size_t pushed = run_co(
      [&]() -> asio::awaitable<std::size_t> {
        WsConnectOptions options;
        options.limits.outbox_bytes = outbox_bytes;
        auto ws = co_await connect("wss://stream.bybit.com/stuck", options);
        const WsFrame frame = WsFrame::binary(std::string(frame_bytes, 'p'));
        std::size_t count = 0;
        while (count < most_pushes && ws.push(frame)) {
          ++count;
          co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // let the writer run
        }
        co_return count;
      }(),
      60s);
  EXPECT_LT(pushed, most_pushes);
  EXPECT_GE(pushed, outbox_bytes / frame_bytes);  // the cap itself was usable
}

// Every kind of frame head and length, a message in fragments with a ping and an empty piece inside, and a
// message bigger than one read of the socket.
struct PieceStream {
  std::string bytes;
  std::vector<WsFrame> frames;
};

PieceStream piece_stream() {
  using fakes::ws_server_frame;
  constexpr std::uint8_t continuation = 0, text = 1, binary = 2, close = 8, ping = 9;
  const std::string big(70'000, 'b');       // a 64-bit length, over one read ahead
  const std::string middle(300, 'm');       // a 16-bit length
  PieceStream out;
  out.bytes = ws_server_frame(text, true, "a") + ws_server_frame(text, true, "") +
              ws_server_frame(text, false, "frag") + ws_server_frame(continuation, false, "") +
              ws_server_frame(ping, true, "mid") + ws_server_frame(continuation, true, "ment") +
              ws_server_frame(binary, true, big) + ws_server_frame(text, true, middle);
  out.frames = {WsFrame::text("a"), WsFrame::text(""), WsFrame::ping("mid"), WsFrame::text("fragment"),
                WsFrame::binary(big), WsFrame::text(middle)};
  for (int index = 0; index < 100; ++index) {
    const auto payload = fmt::format("n{}", index);
    out.bytes += ws_server_frame(text, true, payload);
    out.frames.push_back(WsFrame::text(payload));
  }
  out.bytes += ws_server_frame(close, true, std::string("\x03\xe8", 2) + "bye");
  out.frames.push_back(WsFrame::close(1000, "bye"));
  return out;
}

std::vector<std::string> cut(const std::string& bytes, const std::vector<std::size_t>& sizes) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0, turn = 0; at < bytes.size(); at += pieces.back().size(), ++turn) {
    pieces.push_back(bytes.substr(at, sizes[turn % sizes.size()]));
  }
  return pieces;
}

asio::awaitable<std::vector<WsFrame>> frames_until_end(std::uint16_t port) {
  auto ws = co_await connect(fmt::format("ws://127.0.0.1:{}/", port));
  std::vector<WsFrame> out;
  for (;;) {
    auto received = co_await ws.receive();
    if (!received) {
      throw std::runtime_error(received.error());
    }
    if (!*received) {
      co_return out;
    }
    out.push_back(std::move(**received));
  }
}

// Frames arrive whole and in order however the bytes are cut: a head split over reads, many frames in one
// read, the handshake answer and the first frames in one write.
TEST(WsFramesOnTheWire, ArriveWholeWhereverTheBytesAreCut) {
  const auto stream = piece_stream();
  const struct {
    const char* name;
    std::vector<std::size_t> sizes;
  } cuts[] = {
      {"one_write", {stream.bytes.size()}},
      {"uneven", {1, 2, 3, 7, 13, 100, 1021, 4099, 65537}},
      {"two_byte_steps_at_first", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 100'000}},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.name);
    auto peer = fakes::RawPeer::ws_pieces(cut(stream.bytes, c.sizes));
    EXPECT_EQ(run_co(frames_until_end(peer.port())), stream.frames);
  }
}

// A bad frame among frames already read ahead fails the stream with the reason, after the good ones before it.
TEST(WsFramesOnTheWire, BadFrameAmongReadAheadEndsTheStreamWithItsReason) {
  const std::string bytes = fakes::ws_server_text_frame("good") + fakes::ws_server_text_frame("\xff") +
                            fakes::ws_server_text_frame("never");
  auto peer = fakes::RawPeer::ws_pieces({bytes});
  run_co([&]() -> asio::awaitable<void> {
    auto ws = co_await connect(fmt::format("ws://127.0.0.1:{}/", peer.port()));
    EXPECT_EQ(co_await next_frame(ws), WsFrame::text("good"));
    const auto bad = co_await ws.receive();
    EXPECT_EQ(bad, WsReceived(std::unexpected("The WebSocket frame payload was not valid utf8")));
    EXPECT_TRUE(co_await stream_ended(ws));
  }());
}

struct ConnectFailureCase {
  const char* name;
  std::string url;
  std::string error;
};

// Connect failures are values with the stage that failed; a server that takes the TCP connection and then
// says nothing fails at the connect time-out.
TEST(WsConnect, FailuresAreClearErrors) {
  fakes::SilentListener silent;
  const auto silent_at = fmt::format("127.0.0.1:{}", silent.port());
  set_net_overrides({.connect_to = {{"silent.test:80", silent_at},
                                    {"silent.test:443", silent_at},
                                    {"refused.test:80", "127.0.0.1:1"}}});
  const ConnectFailureCase cases[] = {
      {"silent_plain", "ws://silent.test/ws", std::string(ws_connect_timeout_text)},
      {"silent_tls", "wss://silent.test/ws", std::string(ws_connect_timeout_text)},
      {"refused", "ws://refused.test/ws", "ws connect: Connection refused"},
      {"http_scheme", "https://silent.test/ws", "invalid WebSocket URL 'https://silent.test/ws'"},
      {"no_host", "ws:///ws", "invalid WebSocket URL 'ws:///ws'"},
      {"port_zero", "ws://silent.test:0/ws", "invalid WebSocket URL 'ws://silent.test:0/ws'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run_co(ws_connect(c.url, {.timeout = 300ms}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  set_net_overrides({});
}

TEST_F(WsClientTest, UntrustedCertificateIsRefused) {
  auto overrides = fake_.overrides_for({"stream.bybit.com:443"});
  overrides.extra_ca_pem.clear();
  set_net_overrides(overrides);
  const auto result = run_co(ws_connect(stream_url));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("ws tls handshake: certificate verify failed")) << result.error();
}

// The certificate is the fake's own, but for other names: the host check refuses it.
TEST_F(WsClientTest, CertificateForAnotherHostIsRefused) {
  set_net_overrides(fake_.overrides_for({"stream.binance.com:443"}));
  const auto result = run_co(ws_connect("wss://stream.binance.com/ws"));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("ws tls handshake: certificate verify failed")) << result.error();
}

}  // namespace
}  // namespace kestrune::net
