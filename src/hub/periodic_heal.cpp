/*
 * Looks for holes in the stored trades of the watched symbols and fetches what the venue still has
 * for them. One Tick carries the time, the request budget and the counters through the whole run:
 * periodic_heal walks the symbols, and heal_source searches one source, sorts out the gaps not
 * worth a request and ingests the rest. Sources are healed one after another, so the budget and
 * counters need no lock.
 */
#include "hub/periodic_heal.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "hub/gap_heal.hpp"
#include "hub/hub.hpp"
#include "log/log.hpp"
#include "net/runtime/blocking.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

// A tick is skipped while Binance's used weight is above half of this.
constexpr std::int64_t binance_weight_figure = 2400;
// The look-back of the gap search, and how long a gap found empty is not asked for again.
constexpr std::int64_t heal_lookback_ms = 7200000;
// Activity is judged over the 60 whole minutes before the current one.
constexpr std::int64_t activity_minutes = 60;
// A median spacing this long (11 trades a minute or fewer) makes a source thin.
constexpr std::int64_t thin_spacing_ms = 5001;
constexpr std::int32_t tick_request_budget = 20;
// With at most 5 requests charged per gap, a budget of 20 reaches at least four gaps, however long
// the first ones are.
constexpr std::int32_t gap_page_limit = 5;
// A fetch is charged one request per thousand trades it brought.
constexpr std::size_t trades_per_request = 1000;

// A hole between two stored trade times; quiet means that no other source of the symbol has stored
// trades in it either.
struct Gap {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool quiet = false;
};

struct Counters {
  std::uint32_t found = 0;
  std::uint32_t already_checked = 0;
  std::uint32_t natural = 0;
  std::uint32_t fetched = 0;
  std::uint32_t trades = 0;
  std::uint32_t requests = 0;
  std::uint32_t left = 0;
};

struct Tick {
  std::shared_ptr<Hub> hub;
  std::shared_ptr<adapters::Venue> history;
  std::int64_t now = 0;
  std::int32_t budget = tick_request_budget;
  Counters counters;

  // The budget stops at 0, which is the value the loops test for; the counter takes the full
  // charge.
  void spend(std::int32_t requests) {
    budget = std::max(budget - requests, 0);
    counters.requests += static_cast<std::uint32_t>(requests);
  }
};

bool thin_source(SymbolState& state, types::SourceId source, std::int64_t now) {
  std::vector<std::uint32_t> counts;
  {
    std::lock_guard lock(state.mutex);
    // At 12:34:56 this is 11:34, so the counts cover 11:34 up to the end of 12:33 and leave out
    // the unfinished minute.
    const auto first = aggregate::minute_floor(now) - activity_minutes * aggregate::minute_ms;
    counts = aggregate::flow::minute_counts(state.flow, source, first, activity_minutes);
  }
  // The counts are a copy, so the sort runs without holding up live trades on the symbol's mutex.
  // A source with a median of 0 counts as thin too. At 12 trades a minute the spacing is 5000 ms,
  // just short of thin; at 11 it is 5454 ms.
  const auto spacing = median_trade_spacing(counts);
  return !spacing.active || spacing.spacing_ms >= thin_spacing_ms;
}

// Awaited in place by the tick: `tick`, `symbol` and `state` outlive it.
asio::awaitable<void> heal_source(Tick& tick, const std::string& symbol, SymbolState& state, types::SourceId source) {
  const bool thin = thin_source(state, source, tick.now);
  // Off the runtime: the queries scan two hours of the source's trades, seconds in a busy market.
  auto find = [store = tick.hub->store(), symbol, source, from = tick.now - heal_lookback_ms] {
    std::vector<Gap> found;
    for (const auto& [start, end] : store->find_trade_gaps(symbol, source, from, heal_min_gap_ms)) {
      found.push_back({start, end, !store->has_other_source_trades(symbol, start, end, source)});
    }
    return found;
  };
  const auto gaps = co_await net::run_blocking(std::move(find));
  if (gaps.empty()) {
    co_return;
  }
  // Worked on locally across the waits below and handed back by keep_tried after the loop, so the
  // loop must not return early.
  auto tried = tick.hub->heal().take_tried();
  const bool spot = (source & 1U) != 0;
  std::vector<types::Trade> kept;
  // Walks from the back of the list, so when the budget runs out it is the entries at the front
  // that wait.
  for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) {
    ++tick.counters.found;
    TriedGap key{symbol, source, gap->start, gap->end};
    if (tried.contains(key)) {
      ++tick.counters.already_checked;
      continue;
    }
    // Both are needed: a silent stretch in a busy source, or one in which another source traded,
    // is still fetched.
    if (thin && gap->quiet) {
      ++tick.counters.natural;
      continue;
    }
    // Goes on instead of stopping, so that the remaining gaps are still counted. It also keeps
    // page_limit at 1 or more, which the clamp below relies on.
    if (tick.budget == 0) {
      ++tick.counters.left;
      continue;
    }
    const auto page_limit = std::min(tick.budget, gap_page_limit);
    auto page = co_await tick.history->trades_between(spot, symbol, gap->start + 1, gap->end - 1,
                                                      static_cast<std::uint32_t>(page_limit));
    if (!page) {
      tick.spend(1);
      // Not remembered: a later tick asks again.
      log::warn(heal_target, "periodic heal {} {}: {}", types::source_label(source), symbol, page.error());
      continue;
    }
    const auto count = page->trades.size();
    // Rounds up: 2500 trades are charged as 3 requests. An empty answer comes to 0 and is raised
    // to 1, since asking cost a request too.
    const auto charged = static_cast<std::int32_t>((count + trades_per_request - 1) / trades_per_request);
    tick.spend(std::clamp(charged, 1, page_limit));
    ++tick.counters.fetched;
    tick.counters.trades += static_cast<std::uint32_t>(count);
    // Only an empty answer is remembered. A gap that brought trades may have a rest to fetch,
    // which a later search finds as a gap of its own.
    if (count == 0) {
      tried.insert(std::move(key));
    }
    kept.insert(kept.end(), std::make_move_iterator(page->trades.begin()), std::make_move_iterator(page->trades.end()));
  }
  tick.hub->heal().keep_tried(std::move(tried));
  for (auto& trade : kept) {
    trade.symbol = symbol;
  }
  tick.hub->ingest_trades(kept, /*live=*/false);
}

}  // namespace

TradeSpacing median_trade_spacing(std::span<const std::uint32_t> minute_counts) {
  if (minute_counts.empty()) {
    return {};
  }
  std::vector<std::uint32_t> sorted(minute_counts.begin(), minute_counts.end());
  std::ranges::sort(sorted);
  // For an even count this is the upper of the two middle values: 0, 0, 4, 6 gives 4, so a spacing
  // of 15000 ms.
  const auto median = sorted[sorted.size() / 2];
  if (median == 0) {
    return {};
  }
  return {.active = true, .spacing_ms = 60000 / static_cast<std::int64_t>(median)};
}

asio::awaitable<void> periodic_heal(std::shared_ptr<Hub> hub) {
  const auto venue = types::venue_with(&types::VenueInfo::history_source);
  const auto used = hub->limiter()->recent_used_weight(venue);
  // Doubling the weight avoids a division: 1200 still runs, 1201 is skipped.
  if (2 * used > binance_weight_figure) {
    log::info(hub_target, "periodic heal skipped: Binance used weight {} of {}", used, binance_weight_figure);
    co_return;
  }
  Tick tick{.hub = hub,
            .history = adapters::adapter_for(hub->adapters(), venue),
            .now = hub->clock().now_ms()};
  // Gaps that ended before the look-back are outside the search, so remembering them serves
  // nothing.
  hub->heal().prune_tried(tick.now - heal_lookback_ms);
  const auto watched = hub->watched();
  if (!watched.empty()) {
    const auto first = hub->heal().next_start(watched.size());
    for (std::size_t step = 0; step < watched.size() && tick.budget > 0; ++step) {
      // Wraps around the list: with three symbols and a start of 2 the order is 2, 0, 1. A
      // changing start keeps a small budget from going to the same symbols.
      const auto& symbol = watched[(first + step) % watched.size()];
      const auto state = hub->symbols().symbol(symbol);
      // The list is a copy, so a symbol may have been removed during an earlier wait. The handle
      // keeps the state alive through the waits below.
      if (!state) {
        continue;
      }
      for (const bool spot : {false, true}) {
        co_await heal_source(tick, symbol, *state, types::source_id(venue, spot));
        if (tick.budget == 0) {
          break;
        }
      }
    }
  }
  const auto& c = tick.counters;
  log::info(hub_target,
                 "periodic heal: {} gaps found, {} skipped as already checked, {} skipped as natural, {} fetched ({} "
                 "trades), {} requests used, {} left for the next tick (Binance used weight {})",
                 c.found, c.already_checked, c.natural, c.fetched, c.trades, c.requests, c.left, used);
}

}  // namespace kestrune::hub
