// Binance's all-market liquidation stream: each part by 0xff is one frame. An order read from one has a symbol,
// a price and a quantity above 0, the side of a "SELL" or not, and the frame's time or else the time given.
#include <cmath>

#include "adapters/liquidation_feed.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  constexpr std::int64_t now_ms = 1'700'000'000'000;
  for (const auto frame : fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size))) {
    const auto order = adapters::read_liquidation_frame(frame, now_ms);
    if (!order) {
      continue;
    }
    fuzz::check(!order->symbol.empty());
    fuzz::check(order->px > 0 && order->qty > 0);
    fuzz::check(order->side == 0 || order->side == 1);
    // The same frame reads the same at another time, but for a time it did not carry.
    const auto later = adapters::read_liquidation_frame(frame, now_ms + 1);
    fuzz::check(later && later->symbol == order->symbol && later->px == order->px && later->qty == order->qty);
    fuzz::check(later->ts == order->ts || (order->ts == now_ms && later->ts == now_ms + 1));
  }
  return 0;
}
