// The trade replay's reader of outside input: an aggregated-trades page of Binance as the guarded fetch parses
// it, each element read strictly and folded into one-minute footprint bars at a tick and row size picked by the
// first byte.
#include <cmath>
#include <limits>
#include <optional>

#include <boost/json/parse.hpp>

#include "analyzer/replay_bars.hpp"
#include "fuzz/fuzz_input.hpp"

using kestrune::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::analyzer;
  constexpr double ticks[] = {0.01, 0.1, 1e-8, 0};
  const auto choice = kestrune::fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  boost::system::error_code error;
  const auto page = boost::json::parse(choice.rest, error);
  if (error || !page.is_array()) {
    return 0;
  }
  ReplayBars bars(ticks[choice.index], 1 + choice.flags % 7);
  for (const auto& element : page.get_array()) {
    const auto row = read_agg_trade(element);
    check(std::isfinite(row.trade.price) && std::isfinite(row.trade.qty));
    check(row.has_id || row.id == 0);
    bars.add(row.trade);
  }
  std::optional<std::int64_t> last;
  for (const auto& bar : bars.bars_in_time_order()) {
    // Minute starts, but for the earliest times, which stick at the limit.
    check((!last || bar.t > *last) && (bar.t % 60'000 == 0 || bar.t == std::numeric_limits<std::int64_t>::min()));
    check(!bar.rows.empty());
    check(*bar.low <= *bar.high);
    last = bar.t;
  }
  return 0;
}
