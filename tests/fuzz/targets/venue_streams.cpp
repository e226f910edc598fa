// Every venue's stream-frame reader on frames from outside. The first byte picks the venue (and, in its higher
// bits, the market and whether frames come as binary); the rest holds one or more frames, read in turn by one
// parser, as a session reads them.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>

#include "adapters/binance/binance_stream.hpp"
#include "adapters/bybit/bybit_stream.hpp"
#include "adapters/okx/okx_stream.hpp"
#include "adapters/tier2/bitget_stream.hpp"
#include "adapters/tier2/gate_stream.hpp"
#include "adapters/tier2/htx_stream.hpp"
#include "adapters/tier2/kucoin_stream.hpp"
#include "adapters/tier2/mexc_stream.hpp"
#include "fuzz/fuzz_input.hpp"

namespace kestrune::fuzz {
namespace {

using adapters::FrameParser;
using adapters::StreamInstruments;

// The instruments the seeds name, each under every venue's own spelling of it.
StreamInstruments instruments() {
  StreamInstruments table;
  for (const auto* name : {"BTC-USDT-SWAP", "BTC-USDT", "BTC_USDT", "btcusdt", "XBTUSDTM", "BTCUSDT", "btcusdt@aggTrade"}) {
    table.emplace(name, adapters::StreamInstrument{.contract_size = 0.01, .symbol = "BTCUSDT"});
  }
  return table;
}

const std::array<std::function<FrameParser(bool spot)>, 8> parsers{
    [](bool) { return adapters::binance_frame_parser(instruments()); },
    [](bool) { return adapters::bybit_frame_parser(instruments()); },
    [](bool) { return adapters::okx_frame_parser(instruments()); },
    [](bool) { return adapters::bitget_frame_parser(instruments()); },
    [](bool) { return adapters::gate_frame_parser(instruments()); },
    [](bool) { return adapters::mexc_frame_parser(instruments()); },
    [](bool) { return adapters::htx_frame_parser(instruments()); },
    [](bool spot) { return adapters::kucoin_frame_parser(spot, instruments()); },
};

}  // namespace
}  // namespace kestrune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::fuzz;
  const auto choice = choose(std::string_view(reinterpret_cast<const char*>(data), size), parsers.size());
  const bool spot = (choice.flags & 1) != 0;
  const bool binary = (choice.flags & 2) != 0;
  auto parser = parsers[choice.index](spot);
  // One batch across the frames, as a session keeps it: a frame adds to it and never takes away.
  kestrune::adapters::ParsedFrame batch;
  for (const auto message : split_messages(choice.rest)) {
    const auto frame = binary ? kestrune::net::WsFrame::binary(std::string(message))
                              : kestrune::net::WsFrame::text(std::string(message));
    const auto before = batch.trades;
    parser(frame, spot, batch);
    const auto same = [](const kestrune::types::Trade& a, const kestrune::types::Trade& b) {
      return a.id == b.id && a.ts == b.ts && a.symbol == b.symbol;  // prices may be NaN: no whole-value compare
    };
    if (batch.trades.size() < before.size() || !std::equal(before.begin(), before.end(), batch.trades.begin(), same)) {
      std::abort();
    }
  }
  return 0;
}
