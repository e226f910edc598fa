// Speed of the Binance stream's hot path: aggregate-trade frames read into trades on one core. Paired with
// the same frames tokenised by simdjson alone (the parse limit), their trade fields read by simdjson alone
// (the reader's limit) and read by Boost.JSON with the lenient readers (a general-purpose library).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <simdjson.h>

#include "adapters/binance/binance_stream.hpp"
#include "net/ascii.hpp"
#include "net/ws_connection.hpp"
#include "readers/lenient_json.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::size_t frame_count = 4096;

const char* const symbols[] = {"BTCUSDT", "ETHUSDT", "SOLUSDT", "1000PEPEUSDT", "DOGEUSDT"};

// USD-M futures combined-stream frames as Binance sends them (its documented member order: the symbol before
// the aggregate id), over a few symbols and wandering prices, each with the
// room past its end that the session's received payloads have.
std::vector<std::string> make_frames() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> price(10, 70000);
  std::uniform_real_distribution<double> size(0.001, 50);
  std::vector<std::string> frames;
  for (std::size_t index = 0; index < frame_count; ++index) {
    const auto* symbol = symbols[index % std::size(symbols)];
    const auto id = 2'000'000'000 + static_cast<std::int64_t>(index);
    const auto ts = 1'700'000'000'000 + static_cast<std::int64_t>(index) * 7;
    frames.push_back(fmt::format(
        R"({{"stream":"{}@aggTrade","data":{{"e":"aggTrade","E":{},"s":"{}","a":{},"p":"{:.2f}","q":"{:.3f}",)"
        R"("f":{},"l":{},"T":{},"m":{}}}}})",
        net::lower_ascii(symbol), ts + 3, symbol, id, price(random), size(random), id * 3, id * 3 + 2, ts,
        (index % 3) == 0));
    frames.back().reserve(frames.back().size() + net::ws_payload_room_bytes);
  }
  return frames;
}

const std::vector<std::string>& frames() {
  static const auto made = make_frames();
  return made;
}

void BM_BinanceAggTradeReader(benchmark::State& state) {
  StreamInstruments subscribed;
  for (const auto* symbol : symbols) {
    subscribed.emplace(symbol, StreamInstrument{.contract_size = 1.0, .symbol = symbol});
  }
  AggTradeReader reader(subscribed);
  std::size_t index = 0;
  for (auto _ : state) {
    auto trade = reader.read(frames()[index++ % frame_count], false);
    benchmark::DoNotOptimize(trade);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BinanceAggTradeReader);

// The same frames with simdjson's padding, as the anchors read them.
const std::vector<simdjson::padded_string>& padded_frames() {
  static const auto padded = [] {
    std::vector<simdjson::padded_string> made;
    for (const auto& frame : frames()) {
      made.emplace_back(frame);
    }
    return made;
  }();
  return padded;
}

// One iteration per frame: simdjson's on-demand parser over the next padded frame, handed to `read`, which
// the anchors force inline so that the loop stays the bare one.
template <typename Read>
void read_padded_frames(benchmark::State& state, Read read) {
  const auto& padded = padded_frames();
  simdjson::ondemand::parser parser;
  std::size_t index = 0;
  for (auto _ : state) {
    auto document = parser.iterate(padded[index++ % frame_count]);
    read(document);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// simdjson alone on pre-padded frames: every member of the event visited once, nothing converted.
void BM_SimdjsonTokensOnly(benchmark::State& state) {
  read_padded_frames(state, [](auto& document) __attribute__((always_inline)) {
    std::size_t bytes = 0;
    for (auto field : document["data"].get_object()) {
      std::string_view token = field.value().raw_json_token();
      bytes += token.size();
    }
    benchmark::DoNotOptimize(bytes);
  });
}
BENCHMARK(BM_SimdjsonTokensOnly);

// simdjson alone reading the fields a trade takes from the same pre-padded frames, with its own number
// readers, into the same trade, asked in the frame's order: the reader's limit on this parser.
void BM_SimdjsonTradeFields(benchmark::State& state) {
  read_padded_frames(state, [](auto& document) __attribute__((always_inline)) {
    auto data = document["data"].get_object().value();
    types::Trade trade{.symbol = std::string(data["s"].get_string().value())};
    trade.id = data["a"].get_int64().value();
    trade.px = data["p"].get_double_in_string().value();
    trade.sz = data["q"].get_double_in_string().value();
    trade.ts = data["T"].get_int64().value();
    trade.side = static_cast<std::uint8_t>(data["m"].get_bool().value() ? 1 : 0);
    benchmark::DoNotOptimize(trade);
  });
}
BENCHMARK(BM_SimdjsonTradeFields);

// A general-purpose parse into a value tree, then the same lenient reads into a trade.
void BM_BoostJsonTrade(benchmark::State& state) {
  std::size_t index = 0;
  for (auto _ : state) {
    const auto frame = boost::json::parse(frames()[index++ % frame_count]);
    const auto& data = frame.as_object().at("data");
    types::Trade trade{.symbol = std::string(data.at("s").as_string()),
                       .px = readers::json_f64(data, "p"),
                       .sz = readers::json_f64(data, "q"),
                       .ts = readers::json_i64(data, "T"),
                       .id = readers::json_i64(data, "a"),
                       .spot = false,
                       .side = static_cast<std::uint8_t>(data.at("m").as_bool() ? 1 : 0)};
    benchmark::DoNotOptimize(trade);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BoostJsonTrade);

}  // namespace
}  // namespace kestrune::adapters
