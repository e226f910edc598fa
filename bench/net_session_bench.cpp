// The trade session as shipped, on the runtime as the program sizes it: Binance aggregate-trade frames from a
// loopback peer read, parsed and handed on as batches, with the heap allocations and the threads' waits each
// frame costs. Its anchor is the bare Beast loop reading the same frames off the same peer and parsing them
// with the same reader into a batch, on one thread.
#include <benchmark/benchmark.h>

#include <future>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_stream.hpp"
#include "adapters/stream_sink.hpp"
#include "adapters/ws/ws_session.hpp"
#include "counting_allocator.hpp"
#include "fakes/raw_peer.hpp"
#include "hub/hub.hpp"
#include "net/ascii.hpp"
#include "net/runtime/runtime.hpp"
#include "net/runtime/task.hpp"

namespace kestrune::adapters {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using fakes::RawPeer;

const char* const session_symbols[] = {"BTCUSDT", "ETHUSDT", "SOLUSDT", "DOGEUSDT"};
// Frames per write of the peer: big writes, so the sender is never what limits the reader.
constexpr std::size_t session_frames_per_chunk = 512;
// The batch the anchor hands on: about what the session's batches hold when it keeps up.
constexpr std::size_t anchor_batch = 64;

std::string session_chunk() {
  std::string chunk;
  for (std::size_t index = 0; index < session_frames_per_chunk; ++index) {
    const auto* symbol = session_symbols[index % std::size(session_symbols)];
    const auto id = 2'000'000'000 + static_cast<std::int64_t>(index);
    const auto ts = 1'700'000'000'000 + static_cast<std::int64_t>(index) * 7;
    chunk += fakes::ws_server_text_frame(fmt::format(
        R"({{"stream":"{}@aggTrade","data":{{"e":"aggTrade","E":{},"a":{},"s":"{}","p":"{}.10","q":"0.{:03}",)"
        R"("f":{},"l":{},"T":{},"m":{}}}}})",
        net::lower_ascii(symbol), ts + 3, id, symbol, 40000 + index, 1 + index % 900, id * 3, id * 3 + 2, ts,
        index % 3 == 0 ? "true" : "false"));
  }
  return chunk;
}

StreamInstruments session_instruments() {
  StreamInstruments table;
  for (const auto* symbol : session_symbols) {
    table.emplace(symbol, StreamInstrument{.contract_size = 1.0, .symbol = symbol});
  }
  return table;
}

struct PerFrame {
  std::uint64_t frames = 0;
  std::uint64_t allocations = 0;
  std::uint64_t waits = 0;

  void report(benchmark::State& state) const {
    const double count = frames == 0 ? 1.0 : static_cast<double>(frames);
    state.counters["allocs/frame"] = static_cast<double>(allocations) / count;
    state.counters["waits/frame"] = static_cast<double>(waits) / count;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  }
};

// One benchmark iteration per batch the session hands on, into a channel with the hub's ingest room.
asio::awaitable<void> session_to_batches(benchmark::State& state, std::uint16_t port, PerFrame& figures) {
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = net::channel<types::TradeBatch>(hub::ingest_capacity);
  WsStreamConfig config{.url = fmt::format("ws://127.0.0.1:{}/stream", port), .idle = std::chrono::seconds(60)};
  auto session = net::spawn(executor, run_ws_session(std::move(config), false, StreamSink(std::move(sender), [] {}),
                                                     binance_frame_parser(session_instruments())));
  {
    // Warm: the session's buffers and the channel grow to their steady size first.
    std::uint64_t warm = 0;
    while (warm < 100'000) {
      auto batch = co_await receiver.recv();
      if (!batch) {
        state.SkipWithError("the session ended");
        co_return;
      }
      warm += batch->size();
    }
  }
  const auto waits_before = bench::voluntary_switches();
  std::uint64_t allocations = 0;
  {
    bench::AllocationCount count;
    for (auto _ : state) {
      auto batch = co_await receiver.recv();
      if (!batch) {
        state.SkipWithError("the session ended");
        break;
      }
      figures.frames += batch->size();
    }
    allocations = count.allocations();
  }
  figures.waits = bench::voluntary_switches() - waits_before;
  figures.allocations = allocations;
  receiver.close();
  (void)co_await session.join();
}

void BM_TradeSessionToBatches(benchmark::State& state) {
  auto peer = RawPeer::stream(session_chunk(), /*ws_upgrade=*/true);
  net::Runtime runtime;
  runtime.start();
  PerFrame figures;
  std::promise<void> done;
  runtime.spawn([](benchmark::State& state, std::uint16_t port, PerFrame& figures,
                   std::promise<void>& done) -> asio::awaitable<void> {
    co_await session_to_batches(state, port, figures);
    done.set_value();
  }(state, peer.port(), figures, done));
  done.get_future().wait();
  runtime.stop();
  figures.report(state);
}
BENCHMARK(BM_TradeSessionToBatches)->UseRealTime()->MinTime(2.0);

// The anchor: Beast's blocking read of each message, the same reader, a batch handed on every few frames.
void BM_TradeSessionBeastAnchor(benchmark::State& state) {
  auto peer = RawPeer::stream(session_chunk(), /*ws_upgrade=*/true);
  asio::io_context io;
  beast::websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), peer.port()});
  ws.handshake("127.0.0.1", "/stream");
  AggTradeReader reader(session_instruments());
  beast::flat_buffer buffer;
  types::TradeBatch batch;
  PerFrame figures;
  for (std::uint64_t warm = 0; warm < 100'000; ++warm) {
    buffer.clear();
    ws.read(buffer);
  }
  const auto waits_before = bench::voluntary_switches();
  {
    bench::AllocationCount count;
    for (auto _ : state) {
      buffer.clear();
      ws.read(buffer);
      const auto data = buffer.cdata();
      if (auto trade = reader.read(std::string_view(static_cast<const char*>(data.data()), data.size()), false)) {
        batch.push_back(std::move(*trade));
      }
      if (batch.size() == anchor_batch) {
        benchmark::DoNotOptimize(batch.data());
        batch.clear();
      }
      ++figures.frames;
    }
    figures.allocations = count.allocations();
  }
  figures.waits = bench::voluntary_switches() - waits_before;
  figures.report(state);
}
BENCHMARK(BM_TradeSessionBeastAnchor)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace kestrune::adapters
