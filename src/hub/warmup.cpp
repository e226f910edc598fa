#include "hub/warmup.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "adapters/venue_table.hpp"
#include "hub/gap_records.hpp"
#include "hub/history_jobs.hpp"
#include "hub/hub.hpp"
#include "limits/lane.hpp"
#include "log/log.hpp"
#include "net/runtime/blocking.hpp"
#include "streams/catchup_gate.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

asio::awaitable<void> gather_source_metas(std::shared_ptr<Hub> hub, std::string symbol) {
  for (const auto& adapter : hub->adapters()) {
    for (const bool spot : {false, true}) {
      if (!adapter->serves_market(spot)) {
        continue;
      }
      auto answer = co_await adapter->meta(spot, symbol);
      if (answer) {
        hub->symbols().note_source_meta(types::source_id(adapter->venue(), spot), symbol, std::move(*answer));
      }
    }
  }
}

asio::awaitable<void> replay_stored_trades(std::shared_ptr<Hub> hub, std::string symbol, std::int64_t since,
                                           std::shared_ptr<SymbolState> state) {
  const auto started = std::chrono::steady_clock::now();
  // Made apart from the co_await: g++ 12 breaks the captured strings of a lambda made inside a co_await
  // expression (they were freed with a wrong size).
  auto reading = net::run_blocking([store = hub->store(), symbol, since, state] {
    return store->replay_trades(symbol, since, replay_batch_trades, [&state](std::vector<types::Trade> batch) {
      // Live ingest of the symbol waits at most one batch.
      std::lock_guard lock(state->mutex);
      for (const auto& trade : batch) {
        state->flow.ingest(trade);
      }
    });
  });
  auto read = co_await std::move(reading);
  // A failed read keeps what its batches brought in, and counts as nothing read.
  const std::size_t count = read ? *read : 0;
  log::info(hub_target, "replayed {} buffered trades for {} in {}", count, symbol,
                 format_elapsed(std::chrono::steady_clock::now() - started));
  hub->mark_replayed(symbol);
  hub->emit("replayed", boost::json::object{{"symbol", symbol}, {"trades", count}});

  // The time this program was not running, from the last trade each source had stored before this start,
  // recorded before the gate holds it; then the gaps earlier starts recorded and no backfill ended.
  std::vector<std::string> queued;
  for (const auto& adapter : hub->adapters()) {
    for (const bool spot : {false, true}) {
      if (!adapter->serves_market(spot)) {
        continue;
      }
      const auto venue = adapter->venue();
      const auto mark = hub->store()->last_trade_before(symbol, types::source_id(venue, spot), hub->started_ms());
      if (!mark) {
        continue;
      }
      const streams::BackfillJob job{.symbol = symbol,
                                     .from_id = adapters::resume_from_id(venue, spot, mark->id),
                                     .from_ts = mark->ts,
                                     .to_id = 0,
                                     .to_ts = hub->clock().now_ms(),
                                     .spot = spot,
                                     .exclusive = true,
                                     .venue = venue};
      queue_recorded_gap(*hub, job);
      queued.push_back(gap_key(job));
    }
  }
  const auto cutoff = retention_cutoff(hub->clock().now_ms(), hub->settings().get().retention_days);
  for (auto& earlier : recorded_gaps(*hub->store(), symbol, cutoff)) {
    if (std::ranges::find(queued, gap_key(earlier)) != queued.end()) {
      continue;
    }
    // Trades a later run stored close it: the backfill stops there instead of fetching them again. A lost
    // window has its own end, and trades stored inside it already.
    if (const auto end = earlier.refill ? std::nullopt
                                        : hub->store()->first_trade_after(
                                              symbol, types::source_id(earlier.venue, earlier.spot), earlier.from_ts)) {
      earlier.to_id = end->id;
      earlier.to_ts = end->ts;
    }
    hub->gate().enqueue_backfill(std::move(earlier));
  }
  hub->spawn(heal_after_gate(hub, symbol));
}

asio::awaitable<void> seed_recent_trades(std::shared_ptr<Hub> hub, std::string symbol) {
  const auto history = adapters::find_adapter(hub->adapters(), types::venue_with(&types::VenueInfo::history_source));
  if (!history) {
    co_return;
  }
  for (const bool spot : {false, true}) {
    const auto since = hub->clock().now_ms() - seed_window_ms;
    auto trades = co_await history->recent_trades(spot, symbol, /*after_id=*/0, since);
    if (!trades) {
      continue;
    }
    std::ranges::sort(*trades, [](const types::Trade& a, const types::Trade& b) {
      return std::pair(a.ts, a.id) < std::pair(b.ts, b.id);
    });
    for (auto& trade : *trades) {
      trade.symbol = symbol;
    }
    hub->ingest_trades(*trades, /*live=*/false);
  }
}

asio::awaitable<void> heal_after_gate(std::shared_ptr<Hub> hub, std::string symbol) {
  co_await hub->gate().wait_released();
  if (const auto& history = hub->history()) {
    co_await limits::Lane::scope(limits::Lane::heal, history->heal_gaps(hub, symbol, heal_window_ms));
  }
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  struct Unit {
    std::int64_t ns;
    int digits;
    const char* name;
  };
  static constexpr Unit units[] = {{1000000000, 9, "s"}, {1000000, 6, "ms"}, {1000, 3, "\u00b5s"}, {1, 0, "ns"}};
  const std::int64_t ns = std::max<std::int64_t>(elapsed.count(), 0);
  for (const auto& unit : units) {
    if (ns < unit.ns && unit.ns != 1) {
      continue;
    }
    std::string text = fmt::format("{}", ns / unit.ns);
    if (const auto fraction = ns % unit.ns; fraction != 0) {
      std::string digits = fmt::format("{:0{}}", fraction, unit.digits);
      while (digits.back() == '0') {
        digits.pop_back();
      }
      text += "." + digits;
    }
    return text + unit.name;
  }
  return "0ns";
}

}  // namespace kestrune::hub
