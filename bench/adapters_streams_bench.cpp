// Speed of the venue streams' hot path: trade pushes read into trades on one core, through each venue's
// message function as the session calls it, one row of the table a venue. HTX's pushes come gzip-compressed
// and are inflated on the way, as on the wire.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "adapters/bybit/bybit_stream.hpp"
#include "adapters/okx/okx_stream.hpp"
#include "adapters/tier2/bitget_stream.hpp"
#include "adapters/tier2/gate_stream.hpp"
#include "adapters/tier2/htx_stream.hpp"
#include "adapters/tier2/kucoin_stream.hpp"
#include "adapters/tier2/mexc_stream.hpp"
#include "fakes/fake_server.hpp"
#include "types/symbols.hpp"

namespace kestrune::adapters {
namespace {

// Also the modulus of the timed loop's index, so make_frames must return exactly this many frames.
constexpr std::size_t frame_count = 4096;

const std::string symbols[] = {"BTCUSDT", "ETHUSDT", "SOLUSDT", "1000PEPEUSDT", "DOGEUSDT"};

// One trade as the frames carry it.
struct Fields {
  std::int64_t id;
  // Milliseconds. Rows that need another unit convert it themselves: Gate also writes seconds,
  // KuCoin nanoseconds.
  std::int64_t ts;
  bool buy;
  double price;
  // Gate, MEXC and KuCoin rows ignore this and write a whole number from 1 to 50 derived from the
  // id.
  double size;
};

// These wrappers share one signature so that a plain function pointer can be handed to
// instruments(), whatever further arguments the underlying conversion takes.
std::string okx_name(const std::string& symbol) { return types::okx_inst_id(symbol, false); }
std::string gate_name(const std::string& symbol) { return types::gate_native_symbol(symbol); }
std::string mexc_name(const std::string& symbol) { return types::mexc_native_symbol(symbol); }
std::string htx_name(const std::string& symbol) { return types::join_base_quote(symbol, '-'); }
std::string kucoin_name(const std::string& symbol) { return types::kucoin_futures_symbol(symbol); }
std::string same_name(const std::string& symbol) { return symbol; }

// The session's instrument table over the symbols, by the venue's names.
StreamInstruments instruments(std::string (*name)(const std::string&)) {
  StreamInstruments table;
  for (const auto& symbol : symbols) {
    // The key must come from the same naming function that the venue's row or push writes into its
    // frames, or the table would not hold the names the parser meets.
    table.emplace(name(symbol), StreamInstrument{.contract_size = 0.01, .symbol = symbol});
  }
  return table;
}

// Everything that differs between venues. The members are plain function pointers, so the lambdas
// in the table cannot capture anything.
struct VenueFrames {
  const char* name;
  std::size_t rows;  // per push
  // Returns one element without a separator; make_frames puts the commas between rows.
  std::string (*row)(const std::string& symbol, const Fields& t);
  std::string (*push)(const std::string& symbol, const std::string& rows, std::int64_t ts);
  // A factory rather than a parser, so each benchmark run starts with a fresh parser and its own
  // instrument table.
  FrameParser (*parser)();
  bool gzip = false;
};

// Entries are initialised by position, in the member order of VenueFrames. A new entry here is
// registered as a benchmark without further changes.
const VenueFrames venues[] = {
    {"bybit", 3,
     [](const std::string& symbol, const Fields& t) {
       // The id becomes the first group of the trade's identifier as eight hex digits: 2000000000
       // gives 77359400.
       return fmt::format(R"({{"T":{},"s":"{}","S":"{}","v":"{:.3f}","p":"{:.2f}","L":"PlusTick","i":"{:08x}-d8dd-5b31-9112-a178eb6023af","BT":false}})",
                          t.ts, symbol, t.buy ? "Buy" : "Sell", t.size, t.price, t.id);
     },
     [](const std::string& symbol, const std::string& rows, std::int64_t ts) {
       return fmt::format(R"({{"topic":"publicTrade.{}","type":"snapshot","ts":{},"data":[{}]}})", symbol, ts, rows);
     },
     [] { return bybit_frame_parser(instruments(same_name)); }},
    {"okx", 3,
     [](const std::string& symbol, const Fields& t) {
       return fmt::format(R"({{"instId":"{}","tradeId":"{}","px":"{:.2f}","sz":"{:.3f}","side":"{}","ts":"{}","count":"1"}})",
                          okx_name(symbol), t.id, t.price, t.size, t.buy ? "buy" : "sell", t.ts);
     },
     [](const std::string& symbol, const std::string& rows, std::int64_t) {
       // The push leaves out the time it is given, since each row already carries it.
       return fmt::format(R"({{"arg":{{"channel":"trades","instId":"{}"}},"data":[{}]}})", okx_name(symbol), rows);
     },
     [] { return okx_frame_parser(instruments(okx_name)); }},
    {"bitget", 3,
     [](const std::string&, const Fields& t) {
       // The row names no instrument; the symbol stands only in the push's arg.
       return fmt::format(R"({{"ts":"{}","price":"{:.2f}","size":"{:.4f}","side":"{}","tradeId":"{}"}})", t.ts, t.price, t.size,
                          t.buy ? "buy" : "sell", t.id);
     },
     [](const std::string& symbol, const std::string& rows, std::int64_t ts) {
       return fmt::format(R"({{"action":"update","arg":{{"instType":"USDT-FUTURES","channel":"trade","instId":"{}"}},"data":[{}],"ts":{}}})",
                          symbol, rows, ts);
     },
     [] { return bitget_frame_parser(instruments(same_name)); }},
    {"gate", 3,
     [](const std::string& symbol, const Fields& t) {
       // The side travels in the sign of size, and adding 1 keeps the size from being zero, which
       // would have no sign. Id 2000000001 is a buy of 2, id 2000000000 a sell of 1, written as
       // -1.
       return fmt::format(R"({{"size":{},"id":{},"create_time":{},"create_time_ms":{},"price":"{:.2f}","contract":"{}"}})",
                          t.buy ? 1 + t.id % 50 : -(1 + t.id % 50), t.id, t.ts / 1000, t.ts, t.price, gate_name(symbol));
     },
     [](const std::string&, const std::string& rows, std::int64_t ts) {
       return fmt::format(R"({{"time":{},"time_ms":{},"channel":"futures.trades","event":"update","result":[{}]}})", ts / 1000, ts,
                          rows);
     },
     [] { return gate_frame_parser(instruments(gate_name)); }},
    {"mexc", 3,
     [](const std::string&, const Fields& t) {
       // T holds the side, 1 for a buy and 2 for a sell, while t holds the time. Price and volume
       // are bare numbers, and the row carries neither symbol nor trade id.
       return fmt::format(R"({{"M":1,"O":1,"T":{},"p":{:.2f},"t":{},"v":{}}})", t.buy ? 1 : 2, t.price, t.ts, 1 + t.id % 50);
     },
     [](const std::string& symbol, const std::string& rows, std::int64_t ts) {
       return fmt::format(R"({{"channel":"push.deal","data":[{}],"symbol":"{}","ts":{}}})", rows, mexc_name(symbol), ts);
     },
     [] { return mexc_frame_parser(instruments(mexc_name)); }},
    {"htx", 3,
     [](const std::string&, const Fields& t) {
       return fmt::format(R"({{"amount":{},"quantity":{:.3f},"ts":{},"id":{},"price":{:.2f},"direction":"{}","tradeId":{}}})",
                          1 + t.id % 50, t.size, t.ts, t.id, t.price, t.buy ? "buy" : "sell", t.id);
     },
     [](const std::string& symbol, const std::string& rows, std::int64_t ts) {
       // Rows sit one level deeper than in the other pushes, in tick.data, and the time is written
       // at both levels.
       return fmt::format(R"({{"ch":"market.{}.trade.detail","ts":{},"tick":{{"id":1,"ts":{},"data":[{}]}}}})", htx_name(symbol),
                          ts, ts, rows);
     },
     [] { return htx_frame_parser(instruments(htx_name)); }, true},
    {"kucoin", 1,
     [](const std::string& symbol, const Fields& t) {
       // Milliseconds become nanoseconds: 1700000000000 turns into 1.7e18, which still fits a
       // signed 64-bit integer.
       return fmt::format(R"({{"symbol":"{}","sequence":{},"side":"{}","size":{},"price":"{:.2f}","takerOrderId":"65a","makerOrderId":"65b","tradeId":"{}","ts":{}}})",
                          kucoin_name(symbol), t.id, t.buy ? "buy" : "sell", 1 + t.id % 50, t.price, t.id, t.ts * 1'000'000);
     },
     [](const std::string& symbol, const std::string& rows, std::int64_t) {
       // Data is a single object without brackets, which is why this venue has one row per push; a
       // second row would make the JSON invalid.
       return fmt::format(R"({{"topic":"/contractMarket/execution:{}","type":"message","subject":"match","data":{}}})",
                          kucoin_name(symbol), rows);
     },
     [] { return kucoin_frame_parser(/*spot_session=*/false, instruments(kucoin_name)); }},
};

// Pushes as the venue sends them, over a few symbols and wandering prices.
std::vector<net::WsFrame> make_frames(const VenueFrames& venue) {
  // Each venue starts from the same seed, and the braced initialiser below draws price before
  // size, so the nth trade has the same id, price and size for every venue.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> price(10, 70000);
  std::uniform_real_distribution<double> size(0.001, 50);
  std::vector<net::WsFrame> frames;
  for (std::size_t index = 0; index < frame_count; ++index) {
    const auto& symbol = symbols[index % std::size(symbols)];
    const auto ts = 1'700'000'000'000 + static_cast<std::int64_t>(index) * 7;
    std::string rows;
    for (std::size_t row = 0; row < venue.rows; ++row) {
      // Consecutive over the whole run of frames. With three rows, each push holds one buy; with
      // one row, every third push is a buy.
      const auto id = 2'000'000'000 + static_cast<std::int64_t>(index * venue.rows + row);
      rows += row == 0 ? "" : ",";
      rows += venue.row(symbol, {.id = id, .ts = ts, .buy = id % 3 == 0, .price = price(random), .size = size(random)});
    }
    const auto text = venue.push(symbol, rows, ts);
    // Compression is done here, outside the timed loop, so only the inflating is measured.
    frames.push_back(venue.gzip ? fakes::gzip_frame(text) : net::WsFrame::text(text));
  }
  return frames;
}

void BM_StreamFrames(benchmark::State& state, const VenueFrames& venue) {
  // Not static: all venues share this function, and a static would hand the first venue's frames
  // to the rest.
  const auto frames = make_frames(venue);
  auto parser = venue.parser();
  std::size_t index = 0;
  std::size_t trades = 0;
  ParsedFrame parsed;  // kept from frame to frame, as the session keeps its batch
  for (auto _ : state) {
    // Emptied before each push so that the size added below counts this push alone.
    parsed.trades.clear();
    parser(frames[index++ % frame_count], false, parsed);
    trades += parsed.trades.size();
    benchmark::DoNotOptimize(parsed);
  }
  // Guards the figure against a parser that looks fast because it drops rows; surplus trades fail
  // too. For 1000 iterations OKX must give 3000 trades and KuCoin 1000.
  if (trades != state.iterations() * venue.rows) {
    state.SkipWithError("a push gave fewer trades than it holds");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(trades));
}

// The flag's value is not used; initialising it runs the lambda during static initialisation,
// before the benchmarks start. It must stay below venues, because objects in one source file are
// initialised in the order they are defined.
const bool registered = [] {
  for (const auto& venue : venues) {
    // The name becomes, for example, BM_StreamFrames/okx, so a filter can pick out a single venue.
    benchmark::RegisterBenchmark(fmt::format("BM_StreamFrames/{}", venue.name).c_str(), BM_StreamFrames, venue);
  }
  return true;
}();

}  // namespace
}  // namespace kestrune::adapters
