// The trade session as shipped, on the runtime as the program sizes it: Binance aggregate-trade frames from a
// loopback peer read, parsed and handed on as batches, with the heap allocations and the threads' waits each
// frame costs. Its anchor is the bare Beast loop reading the same frames off the same peer and parsing them
// with the same reader into a batch, on one thread. The same session run by a supervisor group, its trades
// taken where the hub's ingest loop takes them, is read against the session alone.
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
#include "fakes/fake_stream_hub.hpp"
#include "fakes/fake_venue.hpp"
#include "fakes/raw_peer.hpp"
#include "net/ascii.hpp"
#include "net/runtime/runtime.hpp"
#include "net/runtime/task.hpp"
#include "streams/stream_hub.hpp"
#include "streams/supervisor.hpp"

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

WsStreamConfig session_config(std::uint16_t port) {
  return {.url = fmt::format("ws://127.0.0.1:{}/stream", port), .idle = std::chrono::seconds(60)};
}

// One benchmark iteration per batch taken from `receiver`.
asio::awaitable<void> take_batches(benchmark::State& state, const net::Receiver<types::TradeBatch>& receiver,
                                   PerFrame& figures) {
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
}

// The session alone, into a channel with the hub's ingest room.
asio::awaitable<void> session_to_batches(benchmark::State& state, std::uint16_t port, PerFrame& figures) {
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = net::channel<types::TradeBatch>(streams::ingest_capacity);
  auto session = net::spawn(executor, run_ws_session(session_config(port), false, StreamSink(std::move(sender), [] {}),
                                                     binance_frame_parser(session_instruments())));
  co_await take_batches(state, receiver, figures);
  receiver.close();
  (void)co_await session.join();
}

// A venue whose live stream is the Binance session against the loopback peer.
class LoopbackVenue final : public fakes::FakeVenue {
public:
  explicit LoopbackVenue(std::uint16_t port)
      : FakeVenue(types::VenueId::binance, std::size(session_symbols)), port_(port) {}
  asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string>, StreamSink sink) override {
    co_return co_await run_ws_session(session_config(port_), spot, std::move(sink),
                                      binance_frame_parser(session_instruments()));
  }

private:
  std::uint16_t port_;
};

// The session as a supervisor group runs it, its trades taken from the hub's ingest channel.
asio::awaitable<void> supervised_to_ingest(benchmark::State& state, std::uint16_t port, PerFrame& figures) {
  const auto executor = co_await asio::this_coro::executor;
  auto venue = std::make_shared<LoopbackVenue>(port);
  auto stream_hub =
      std::make_shared<fakes::FakeStreamHub>(std::vector<std::shared_ptr<Venue>>{venue}, streams::ingest_capacity);
  const std::vector<std::string> symbols(std::begin(session_symbols), std::end(session_symbols));
  stream_hub->watch(symbols);
  auto group = net::spawn(executor, streams::Supervisor::run_group(stream_hub, venue, false, symbols,
                                                                       types::system_clock()));
  co_await take_batches(state, stream_hub->ingested(), figures);
  group.abort();
  (void)co_await group.join();
}

using SessionBody = asio::awaitable<void> (*)(benchmark::State&, std::uint16_t, PerFrame&);

void run_session_bench(benchmark::State& state, SessionBody body) {
  auto peer = RawPeer::stream(session_chunk(), /*ws_upgrade=*/true);
  net::Runtime runtime;
  runtime.start();
  PerFrame figures;
  std::promise<void> done;
  runtime.spawn([](benchmark::State& state, SessionBody body, std::uint16_t port, PerFrame& figures,
                   std::promise<void>& done) -> asio::awaitable<void> {
    co_await body(state, port, figures);
    done.set_value();
  }(state, body, peer.port(), figures, done));
  done.get_future().wait();
  runtime.stop();
  figures.report(state);
}

void BM_TradeSessionToBatches(benchmark::State& state) { run_session_bench(state, session_to_batches); }
BENCHMARK(BM_TradeSessionToBatches)->UseRealTime()->MinTime(2.0);

void BM_TradeSessionThroughSupervisor(benchmark::State& state) { run_session_bench(state, supervised_to_ingest); }
BENCHMARK(BM_TradeSessionThroughSupervisor)->UseRealTime()->MinTime(2.0);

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
