// The flush sweep's reading of a klines answer from outside: the body parsed as the guarded fetch parses it,
// every element read, and the result seeded into a coin as the sweep stores it, with live bars already present
// or not (the first byte's low bit) and at a time the first byte moves.
#include <boost/json/parse.hpp>

#include "adapters/binance/binance_market_feed.hpp"
#include "feeds/flush_sweep.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto choice = fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  boost::system::error_code error;
  const auto body = boost::json::parse(choice.rest, error);
  if (error) {
    return 0;
  }
  const auto klines = adapters::parse_klines(body);
  const std::int64_t now_ms = 1'700'086'440'000 + static_cast<std::int64_t>(choice.flags) * 37'000;
  feeds::FlushState state;
  if (choice.index == 1) {
    feeds::flush_coin(state, "AUSDT").bars = {{now_ms / 60000 - 3, 1, 1, 1}};
  }
  if (klines.empty()) {
    feeds::mark_fetch_failed(state, "AUSDT", now_ms);
  } else {
    feeds::seed_coin(state, "AUSDT", klines, now_ms);
  }
  const auto& bars = state.coins.at("AUSDT").bars;
  for (std::size_t index = 1; index < bars.size(); ++index) {
    if (bars[index].minute <= bars[index - 1].minute) {
      __builtin_trap();  // the bars must stay oldest first
    }
  }
  return 0;
}
