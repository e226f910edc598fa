// Speed of the Bybit and OKX streams' hot path: trade pushes of a few rows each read into trades on one
// core, through each venue's message function as the session calls it.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "adapters/bybit/bybit_stream.hpp"
#include "adapters/okx/okx_stream.hpp"

namespace kestrune::adapters {
namespace {

// Both the number of frames built and the modulus of the timed loop's index, so the loop wraps
// round and stays inside the vector however many iterations run.
constexpr std::size_t frame_count = 4096;
// Used to build each push and again to count items, so the reported trades per second hold only
// while both follow this one constant.
constexpr std::size_t rows_per_push = 3;

// One instrument under both spellings: Bybit frames carry symbol, OKX frames carry inst_id, and
// the OKX table maps the second back to the first.
struct Push {
  std::string symbol;
  std::string inst_id;
};
const Push pushes[] = {{"BTCUSDT", "BTC-USDT-SWAP"}, {"ETHUSDT", "ETH-USDT-SWAP"}, {"SOLUSDT", "SOL-USDT-SWAP"},
                       {"1000PEPEUSDT", "1000PEPE-USDT-SWAP"}, {"DOGEUSDT", "DOGE-USDT-SWAP"}};

// Frames as each venue sends them, over a few symbols and wandering prices.
std::vector<net::WsFrame> make_frames(bool okx) {
  // The fixed seed gives the same frames on every run of one build, so timings can be compared.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> price(10, 70000);
  std::uniform_real_distribution<double> size(0.001, 50);
  std::vector<net::WsFrame> frames;
  for (std::size_t index = 0; index < frame_count; ++index) {
    const auto& push = pushes[index % std::size(pushes)];
    const auto ts = 1'700'000'000'000 + static_cast<std::int64_t>(index) * 7;
    std::string rows;
    for (std::size_t row = 0; row < rows_per_push; ++row) {
      const auto id = 2'000'000'000 + static_cast<std::int64_t>(index * rows_per_push + row);
      // Ids run on without gaps, so each push of three holds exactly one buy. The first push has
      // ids 2000000000 to 2000000002, and only 2000000001 divides by 3.
      const bool buy = (id % 3) == 0;
      rows += row == 0 ? "" : ",";
      rows += okx ? fmt::format(R"({{"instId":"{}","tradeId":"{}","px":"{:.2f}","sz":"{:.3f}","side":"{}","ts":"{}","count":"1"}})",
                                push.inst_id, id, price(random), size(random), buy ? "buy" : "sell", ts)
                  : fmt::format(R"({{"T":{},"s":"{}","S":"{}","v":"{:.3f}","p":"{:.2f}","L":"PlusTick","i":"{:08x}-d8dd-5b31-9112-a178eb6023af","BT":false}})",
                                ts, push.symbol, buy ? "Buy" : "Sell", size(random), price(random), id);
    }
    frames.push_back(net::WsFrame::text(
        okx ? fmt::format(R"({{"arg":{{"channel":"trades","instId":"{}"}},"data":[{}]}})", push.inst_id, rows)
            : fmt::format(R"({{"topic":"publicTrade.{}","type":"snapshot","ts":{},"data":[{}]}})", push.symbol, ts,
                          rows)));
  }
  return frames;
}

void run_parser(benchmark::State& state, FrameParser parser, const std::vector<net::WsFrame>& frames) {
  std::size_t index = 0;
  for (auto _ : state) {
    // The result is created and destroyed inside the timed loop, so that cost is part of the
    // figure.
    auto parsed = parser(frames[index++ % frame_count], false);
    benchmark::DoNotOptimize(parsed);
  }
  // Items are trades, not frames: 1000 iterations count as 3000.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows_per_push));
}

void BM_BybitFrameParser(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the frames are then built only once.
  static const auto frames = make_frames(/*okx=*/false);
  run_parser(state, bybit_frame_parser(), frames);
}
BENCHMARK(BM_BybitFrameParser);

void BM_OkxFrameParser(benchmark::State& state) {
  static const auto frames = make_frames(/*okx=*/true);
  // OKX rows name their instrument by inst_id, so the table is keyed by it. It is filled before
  // the timed loop starts.
  StreamInstruments instruments;
  for (const auto& push : pushes) {
    instruments.emplace(push.inst_id, StreamInstrument{.contract_size = 0.01, .symbol = push.symbol});
  }
  run_parser(state, okx_frame_parser(std::move(instruments)), frames);
}
BENCHMARK(BM_OkxFrameParser);

}  // namespace
}  // namespace kestrune::adapters
