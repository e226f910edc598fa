// CoinGecko's cached market entry and market chart read into the facts of a coin at a replay cursor. Only the
// chart's past counts: the highest price is one of the prices at or before the cursor, and a market-cap point
// lies at most three days before it with a positive cap and a positive price of its own time. The input is the
// cursor in decimal, 0xff, the market entry, 0xff, the chart; text that is not JSON stands for an absent answer.
#include <charconv>

#include "bt/snapshot/cg_context.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/fuzz_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::fuzz::check;
  using kestrune::fuzz::parsed_json;
  const auto messages = kestrune::fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  if (messages.size() < 3) {
    return 0;
  }
  std::int64_t cursor = 0;
  std::from_chars(messages[0].data(), messages[0].data() + messages[0].size(), cursor);
  const auto market = parsed_json(messages[1]);
  const auto chart = parsed_json(messages[2]);
  const auto cg = kestrune::bt::read_cg_context(market ? &*market : nullptr, chart ? &*chart : nullptr, cursor);
  if (const auto& point = cg.mcap_point) {
    check(point->time <= cursor && cursor - point->time <= 259'200'000);
    check(point->market_cap > 0 && point->price > 0);
  }
  if (cg.max_price) {
    check(chart.has_value() && chart->is_object());
  }
  if (!market || !market->is_object()) {
    check(!cg.current_price && !cg.fdv && !cg.ath && !cg.ath_date);
  }
  return 0;
}
