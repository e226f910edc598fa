// Trades per second through the hub's ingest from 16 sources of one symbol, live, one at a time and a frame at
// a time, with the store writer attached, against the limits it is made of: the flow store alone and the
// writer's queue alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>

#include <boost/asio/io_context.hpp>

#include "aggregate/flow_state.hpp"
#include "fakes/market_venue.hpp"
#include "app/feed_installs.hpp"
#include "hub/hub.hpp"
#include "net/runtime/task.hpp"
#include "net/runtime/task_executor.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace {

using kestrune::types::Trade;
namespace hub = kestrune::hub;

constexpr std::int64_t trades_per_run = 1'000'000;
constexpr std::int64_t now_ms = 1'700'086'440'000;

// Frames of `per_frame` trades, round robin over the 16 sources, ids running on per source, all within the
// last second.
std::vector<Trade> live_trades(std::int64_t per_frame = 1) {
  std::vector<Trade> trades;
  trades.reserve(static_cast<std::size_t>(trades_per_run));
  for (std::int64_t index = 0; index < trades_per_run; ++index) {
    const auto frame = index / per_frame;
    const auto source = static_cast<std::uint8_t>(frame % 16);
    const auto id = 1 + (frame / 16) * per_frame + index % per_frame;
    trades.push_back(Trade{.symbol = "BTCUSDT",
                           .px = 40000 + static_cast<double>(index % 700) * 0.1,
                           .sz = 0.001 * static_cast<double>(1 + index % 500),
                           .ts = now_ms - 1000 + index * 1000 / trades_per_run,
                           .id = id,
                           .spot = (source & 1) != 0,
                           .side = static_cast<std::uint8_t>(index % 3 == 0),
                           .venue = static_cast<kestrune::types::VenueId>(source / 2)});
  }
  return trades;
}

kestrune::store::StoreOptions bench_store() {
  kestrune::store::StoreOptions options;
  options.writer.flush_wait = std::chrono::minutes(5);
  return options;
}

void run_until(boost::asio::io_context& context, const std::function<bool()>& done) {
  while (!done()) {
    context.restart();
    context.run_one_for(std::chrono::milliseconds(1));
  }
}

// A hub with the symbol watched and replayed, on a context that only runs when told.
struct IngestRig {
  IngestRig() {
    hub::HubOptions options;
    options.clock = &clock;
    options.install_feeds = kestrune::app::feed_installs(dir.path());
    options.store = bench_store();
    options.venues = [](const auto&) {
      kestrune::adapters::VenueList venues;
      for (const auto venue : kestrune::types::all_venues) {
        venues.push_back(std::make_shared<kestrune::fakes::MarketVenue>(venue));
      }
      return venues;
    };
    the_hub = hub::Hub::create(executor(), dir.path(), {}, options).value();
    auto add = kestrune::net::spawn(executor(), the_hub->add_symbol("BTCUSDT"));
    run_until(context, [&] { return add.is_finished() && the_hub->replayed("BTCUSDT"); });
  }
  ~IngestRig() {
    auto stop = kestrune::net::spawn(executor(), the_hub->stop());
    run_until(context, [&] { return stop.is_finished(); });
    context.restart();
    context.poll();
  }
  boost::asio::any_io_executor executor() { return kestrune::net::as_task_executor(context.get_executor()); }

  const kestrune::types::ManualClock clock{now_ms};
  kestrune::testing::TempDir dir;
  boost::asio::io_context context;
  std::shared_ptr<hub::Hub> the_hub;
};

// Argument: trades per frame; 1 goes through ingest_trade, more through ingest_trades a frame at a time.
void BM_HubIngest(benchmark::State& state) {
  const auto per_frame = state.range(0);
  const auto trades = live_trades(per_frame);
  const std::span all(trades);
  for (auto _ : state) {
    state.PauseTiming();
    IngestRig rig;
    state.ResumeTiming();
    if (per_frame == 1) {
      for (const auto& trade : trades) {
        rig.the_hub->ingest_trade(trade, /*live=*/true);
      }
    } else {
      for (std::size_t start = 0; start < all.size(); start += static_cast<std::size_t>(per_frame)) {
        rig.the_hub->ingest_trades(all.subspan(start, std::min<std::size_t>(per_frame, all.size() - start)),
                                   /*live=*/true);
      }
    }
    state.PauseTiming();
    if (rig.the_hub->tape("BTCUSDT").size() != hub::tape_capacity) {
      state.SkipWithError("trades were dropped");
    }
    rig.the_hub->store()->flush_writer();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * trades_per_run);
}
BENCHMARK(BM_HubIngest)->Arg(1)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The flow store alone: the same trades into a fresh FlowState.
void BM_IngestFlowStoreAlone(benchmark::State& state) {
  const auto trades = live_trades();
  for (auto _ : state) {
    kestrune::aggregate::FlowState flow(0.1);
    flow.set_primary(0);
    for (const auto& trade : trades) {
      flow.ingest(trade);
    }
    benchmark::DoNotOptimize(flow.minutes().size());
  }
  state.SetItemsProcessed(state.iterations() * trades_per_run);
}
BENCHMARK(BM_IngestFlowStoreAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The writer's queue alone: what ingest pays to hand a trade to the writer thread.
void BM_IngestWriterQueueAlone(benchmark::State& state) {
  const auto trades = live_trades();
  for (auto _ : state) {
    state.PauseTiming();
    kestrune::testing::TempDir dir;
    auto store = kestrune::store::open_store(dir / "tallowmere.db", bench_store()).value();
    state.ResumeTiming();
    for (const auto& trade : trades) {
      store->queue_trade(trade);
    }
    state.PauseTiming();
    store->flush_writer();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * trades_per_run);
}
BENCHMARK(BM_IngestWriterQueueAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
