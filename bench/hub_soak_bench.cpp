// A week of market time for 20 watched symbols fed through the hub as fast as it and its store take them, the rig's
// clock moving on after each slice of live trades, with footprint and signal requests over random ranges after each
// hour.
// Reports the resident memory at the end of each day beside what bounds it: the chart caches' byte budget, what they
// hold, and the heap the program has in use (the live buffers: the flow of the retained days, each source's
// de-duplication window, the store's queue and pages), beside the same week without requests.
#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <boost/json/object.hpp>

#include "app/commands/command_table.hpp"
#include "commands/hub_commands.hpp"
#include "hub/chart_caches.hpp"
#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"

namespace kestrune::hub {
namespace {

constexpr int symbol_count = 20;
constexpr std::int64_t minute_ms = 60000;
constexpr std::int64_t hour_ms = 60 * minute_ms;
constexpr std::int64_t days = 7;
// Trades come in slices shorter than the lateness that moves a symbol's history epoch, as live ones do.
constexpr std::int64_t slice_ms = 5000;
constexpr std::int64_t trades_per_slice = 4;
constexpr double mib = 1 << 20;

double resident_mib() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / mib;
}

double heap_in_use_mib() { return static_cast<double>(mallinfo2().uordblks) / mib; }

std::string symbol_name(int index) { return "S" + std::to_string(index) + "USDT"; }

// Each symbol's last trade id per source: ids run on without a hole, as a live stream's do.
using TradeIds = std::vector<std::array<std::int64_t, 16>>;

// The trades of every symbol in [slice_start, slice_start + slice_ms), spread over 16 sources, prices wandering
// over 200 ticks.
std::vector<types::Trade> slice_of_trades(std::int64_t slice_start, std::mt19937_64& random, TradeIds& ids) {
  std::vector<types::Trade> trades;
  trades.reserve(static_cast<std::size_t>(symbol_count * trades_per_slice));
  std::uniform_int_distribution<int> ticks(-100, 100);
  for (int symbol = 0; symbol < symbol_count; ++symbol) {
    const auto name = symbol_name(symbol);
    for (std::int64_t n = 0; n < trades_per_slice; ++n) {
      const auto source = static_cast<unsigned>(random() % 16);
      trades.push_back(types::Trade{.symbol = name,
                                    .px = 100 + ticks(random) * 0.01,
                                    .sz = 0.1 * static_cast<double>(1 + random() % 300),
                                    .ts = slice_start + n * slice_ms / trades_per_slice,
                                    .id = ++ids[static_cast<std::size_t>(symbol)][source],
                                    .spot = source % 2 == 1,
                                    .side = static_cast<std::uint8_t>(random() & 1),
                                    .venue = static_cast<types::VenueId>(source / 2)});
    }
  }
  return trades;
}

// A footprint or signal request of a random symbol over a random range of the retained days.
boost::json::object random_request(std::mt19937_64& random, std::int64_t now, std::int64_t held_from,
                                   bool& signals) {
  static constexpr std::int64_t timeframes[] = {1, 5, 15, 60};
  static constexpr std::int64_t groups[] = {1, 2, 5};
  const std::int64_t span = std::max<std::int64_t>(now - held_from, hour_ms);
  std::uniform_int_distribution<std::int64_t> offset(0, span - hour_ms);
  const std::int64_t from = held_from + offset(random);
  std::uniform_int_distribution<std::int64_t> length(hour_ms, now - from + hour_ms);
  signals = random() % 4 == 0;
  return {{"symbol", symbol_name(static_cast<int>(random() % symbol_count))},
          {"tfMin", timeframes[random() % 4]},
          {"from", from},
          {"to", from + length(random)},
          {"group", groups[random() % 3]},
          {"mask", 65535}};
}

void BM_hub_soak_week_of_20_symbols(benchmark::State& state) {
  for (auto _ : state) {
    testing::HubRig rig{testing::silent_streams()};
    rig.start();
    kestrune::testing::CommandHarness harness{app::command_table(), commands::testing::rig_runtime(rig)};
    harness.manage_hub(rig.hub_handle());
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
      (void)rig.run(rig.hub().add_symbol(symbol_name(symbol)));
    }
    const double start_mib = resident_mib();
    const auto& budget = rig.hub().charts().budget();
    std::mt19937_64 random(11);
    TradeIds ids(symbol_count);
    double most_held = 0;
    std::size_t failures = 0;
    for (std::int64_t day = 1; day <= days; ++day) {
      for (std::int64_t hour = 0; hour < 24; ++hour) {
        for (std::int64_t slice = 0; slice < hour_ms / slice_ms; ++slice) {
          rig.hub().ingest_trades(slice_of_trades(rig.now_ms() - slice_ms, random, ids), /*live=*/true);
          // The slice passes on the rig's clock: the hub's periodic tasks run, the retention prunes.
          rig.advance(std::chrono::milliseconds(slice_ms), std::chrono::milliseconds(slice_ms));
        }
        // The store takes the hour's trades before the next: a week that takes a week leaves it no backlog.
        rig.hub().store()->flush_writer();
        // The fake venues, the recording REST road and the event sink note every poll and event of the hub (a
        // "health" event of every stream each five minutes); those logs are the rig's, not the program's.
        for (const auto venue : types::all_venues) {
          rig.venue(venue).forget_calls();
        }
        rig.rest().forget_requests();
        rig.events().clear();
        const std::int64_t retained = std::max(rig.now_ms() - 3 * 24 * hour_ms, testing::start_ms - hour_ms);
        for (std::int64_t n = 0; n < state.range(0); ++n) {
          bool signals = false;
          auto args = random_request(random, rig.now_ms(), retained, signals);
          failures += harness.call(signals ? "footprint_signals" : "footprint", std::move(args)).has_value() ? 0 : 1;
          most_held = std::max(most_held, static_cast<double>(budget.held()) / mib);
        }
      }
      state.counters["rss_mib_day" + std::to_string(day)] = resident_mib();
      state.counters["heap_mib_day" + std::to_string(day)] = heap_in_use_mib();
      state.counters["cache_mib_day" + std::to_string(day)] = static_cast<double>(budget.held()) / mib;
      const auto first = rig.hub().symbols().symbol(symbol_name(0));
      const std::scoped_lock lock(first->mutex);
      state.counters["minutes_day" + std::to_string(day)] = static_cast<double>(first->flow.minutes().size());
    }
    state.counters["rss_mib_start"] = start_mib;
    state.counters["cache_mib_most"] = most_held;
    state.counters["cache_mib_limit"] = static_cast<double>(budget.limit()) / mib;
    state.counters["failed_calls"] = static_cast<double>(failures);
  }
}
// The argument is the chart requests after each hour; the run without any is the anchor, the live buffers alone.
BENCHMARK(BM_hub_soak_week_of_20_symbols)->Arg(0)->Arg(4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kestrune::hub
