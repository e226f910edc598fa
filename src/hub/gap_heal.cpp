#include "hub/gap_heal.hpp"

#include <algorithm>

#include "hub/hub.hpp"
#include "net/runtime/blocking.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

// Per source and call, the newest twelve holes, five history pages each.
constexpr std::size_t heal_max_gaps = 12;
constexpr std::uint32_t heal_gap_pages = 5;

}  // namespace

asio::awaitable<void> heal_gaps(std::shared_ptr<Hub> hub, std::string symbol, std::int64_t lookback_ms) {
  const auto venue = types::venue_with(&types::VenueInfo::history_source);
  const auto history = adapters::adapter_for(hub->adapters(), venue);
  const auto since = hub->clock().now_ms() - lookback_ms;
  for (const bool spot : {false, true}) {
    // Off the runtime: over hours of a busy market the scan takes seconds, which on a worker would hold every
    // stream that worker carries.
    auto find = [store = hub->store(), symbol, source = types::source_id(venue, spot), since] {
      return store->find_trade_gaps(symbol, source, since, heal_min_gap_ms);
    };
    const auto gaps = co_await net::run_blocking(std::move(find));
    const auto count = std::min(gaps.size(), heal_max_gaps);
    for (auto gap = gaps.rbegin(); gap != gaps.rbegin() + static_cast<std::ptrdiff_t>(count); ++gap) {
      auto page = co_await history->trades_between(spot, symbol, gap->first + 1, gap->second - 1, heal_gap_pages);
      if (!page) {
        continue;
      }
      for (auto& trade : page->trades) {
        trade.symbol = symbol;
      }
      hub->ingest_trades(page->trades, /*live=*/false);
    }
  }
}

}  // namespace kestrune::hub
