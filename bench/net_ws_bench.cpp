// Small text frames received per second on one loopback WebSocket and handed to a parser callback, against
// the loopback limit: the same bytes from the same raw peer read straight off a TCP socket. The frames are
// taken straight from the connection, and through the stream loop as the live streams take them.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "fakes/raw_peer.hpp"
#include "net/ws_client.hpp"
#include "net/ws_stream.hpp"
#include "support/run_co.hpp"

namespace {

namespace asio = boost::asio;
namespace net = kestrune::net;
using kestrune::fakes::RawPeer;

// An aggregate trade as a venue sends it.
constexpr std::string_view trade_text =
    R"({"e":"aggTrade","E":1700000000123,"s":"BTCUSDT","a":123456789,"p":"40000.10","q":"0.015","f":100,"l":102,"T":1700000000120,"m":true})";
// Frames per write of the peer: big writes, so the sender is never what limits the reader.
constexpr std::size_t frames_per_chunk = 512;
constexpr auto run_limit = std::chrono::minutes(10);
constexpr auto idle_limit = std::chrono::seconds(10);

std::string frame_chunk() {
  const std::string frame = kestrune::fakes::ws_server_text_frame(trade_text);
  std::string chunk;
  for (std::size_t index = 0; index < frames_per_chunk; ++index) {
    chunk += frame;
  }
  return chunk;
}

using FrameParser = std::function<void(const net::WsFrame&)>;

// One frame per benchmark iteration. `state` and `parser` belong to the caller, who waits for the end.
asio::awaitable<void> receive_frames(benchmark::State& state, std::uint16_t port, const FrameParser& parser) {
  auto connected = co_await net::ws_connect(fmt::format("ws://127.0.0.1:{}/stream", port));
  if (!connected) {
    state.SkipWithError(connected.error().c_str());
    co_return;
  }
  for (auto _ : state) {
    auto received = co_await connected->receive();
    if (!received || !*received) {
      state.SkipWithError("the stream ended");
      break;
    }
    parser(**received);
  }
}

// As the live streams read: the shared stream loop, its watcher keeping an idle limit beside it.
asio::awaitable<void> stream_frames_to(benchmark::State& state, std::uint16_t port, const FrameParser& parser) {
  auto connected = co_await net::ws_connect(fmt::format("ws://127.0.0.1:{}/stream", port));
  if (!connected) {
    state.SkipWithError(connected.error().c_str());
    co_return;
  }
  const auto on_frame = [&](const net::WsFrame& frame, net::WsFrameTaken) -> asio::awaitable<net::WsStreamStep> {
    if (!state.KeepRunning()) {
      co_return net::WsStreamEnd{};
    }
    parser(frame);
    co_return std::nullopt;
  };
  net::WsStreamRules rules{.idle = idle_limit, .idle_text = "idle"};
  net::WsStreamHandlers handlers{.on_frame = on_frame};
  auto ended = co_await net::read_ws_stream(*connected, std::move(rules), std::move(handlers));
  if (!ended) {
    state.SkipWithError("the stream ended");
  }
}

using FrameReader = asio::awaitable<void> (*)(benchmark::State&, std::uint16_t, const FrameParser&);

void run_frames_bench(benchmark::State& state, FrameReader reader) {
  auto peer = RawPeer::stream(frame_chunk(), /*ws_upgrade=*/true);
  std::size_t payload_bytes = 0;
  const FrameParser parser = [&payload_bytes](const net::WsFrame& frame) { payload_bytes += frame.payload.size(); };
  kestrune::testing::run_co(reader(state, peer.port(), parser), run_limit);
  if (payload_bytes != static_cast<std::size_t>(state.iterations()) * trade_text.size()) {
    state.SkipWithError("a frame arrived with the wrong payload");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_WsTextFramesToParser(benchmark::State& state) { run_frames_bench(state, &receive_frames); }
BENCHMARK(BM_WsTextFramesToParser)->UseRealTime();

void BM_WsTextFramesThroughStreamLoop(benchmark::State& state) { run_frames_bench(state, &stream_frames_to); }
BENCHMARK(BM_WsTextFramesThroughStreamLoop)->UseRealTime();

// The loopback limit of that stream, counted in frames.
void BM_WsLoopbackLimit(benchmark::State& state) {
  const std::string chunk = frame_chunk();
  auto peer = RawPeer::stream(chunk, /*ws_upgrade=*/false);
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), peer.port()});
  std::vector<char> buffer(chunk.size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes += socket.read_some(asio::buffer(buffer));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(bytes / (chunk.size() / frames_per_chunk)));
}
BENCHMARK(BM_WsLoopbackLimit)->UseRealTime();

}  // namespace
