// Start-up replay of ten million stored trades of one symbol into its flow store, through the hub (the add
// of the symbol until "replayed"), against the two limits it is made of: reading the rows alone and feeding
// the flow store alone.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <random>

#include <boost/asio/io_context.hpp>

#include "aggregate/flow_state.hpp"
#include "fakes/market_venue.hpp"
#include "app/feed_installs.hpp"
#include "hub/hub.hpp"
#include "hub/warmup.hpp"
#include "net/runtime/task.hpp"
#include "net/runtime/task_executor.hpp"
#include "store/store.hpp"
#include "store/trade_row.hpp"

namespace {

using kestrune::types::Trade;
namespace hub = kestrune::hub;

constexpr std::int64_t stored_trades = 10'000'000;
constexpr std::int64_t now_ms = 1'700'086'440'000;
// Two days of trades, about 58 a second, inside the default three-day retention.
constexpr std::int64_t span_ms = 2 * 86'400'000LL;

// Binance perp for most trades, the rest spread over the other perpetual and spot markets.
Trade stored_trade(std::int64_t index, double px) {
  const auto source = static_cast<std::uint8_t>(index % 10 < 6 ? 0 : index % 16);
  return Trade{.symbol = "BTCUSDT",
               .px = px,
               .sz = 0.001 * static_cast<double>(1 + index % 500),
               .ts = now_ms - span_ms + index * span_ms / stored_trades,
               .id = 1'000'000 + index,
               .spot = (source & 1) != 0,
               .side = static_cast<std::uint8_t>(index % 3 == 0),
               .venue = static_cast<kestrune::types::VenueId>(source / 2)};
}

// The stored trades in time order, a batch at a time: a random walk of the price on a 0.1 tick.
class TradeSource {
public:
  std::vector<Trade> next(std::size_t count) {
    std::vector<Trade> batch;
    batch.reserve(count);
    while (batch.size() < count && index_ < stored_trades) {
      px_ = std::max(1000.0, px_ + step_(random_));
      batch.push_back(stored_trade(index_++, std::round(px_ * 10) / 10));
    }
    return batch;
  }

private:
  std::mt19937_64 random_{7};
  std::normal_distribution<double> step_{0, 0.5};
  double px_ = 40000;
  std::int64_t index_ = 0;
};

// Built once per machine and kept: writing ten million rows takes far longer than reading them.
const std::filesystem::path& replay_folder() {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() / "kestrune-bench-replay-10m";
    const auto db = path / "tallowmere.db";
    std::filesystem::create_directories(path);
    if (std::filesystem::exists(db)) {
      SQLite::Database check(db.string(), SQLite::OPEN_READONLY);
      if (check.execAndGet("SELECT count(*) FROM trades").getInt64() == stored_trades) {
        return path;
      }
    }
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    kestrune::store::open_store(db).value();
    SQLite::Database out(db.string(), SQLite::OPEN_READWRITE);
    out.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    SQLite::Transaction transaction(out);
    SQLite::Statement insert(out, "INSERT INTO trades(ts,src,sym,px,sz,side,id) VALUES(?,?,?,?,?,?,?)");
    TradeSource source;
    for (auto batch = source.next(hub::replay_batch_trades); !batch.empty();
         batch = source.next(hub::replay_batch_trades)) {
      for (const auto& trade : batch) {
        insert.reset();
        kestrune::store::bind_trade_row(insert, trade);
        insert.exec();
      }
    }
    transaction.commit();
    return path;
  }();
  return folder;
}

// The store's read alone: every row decoded into trades, in batches, handed to nothing.
void BM_StoreReadAlone(benchmark::State& state) {
  auto store = kestrune::store::open_store(replay_folder() / "tallowmere.db").value();
  for (auto _ : state) {
    std::size_t seen = 0;
    auto read = store->replay_trades("BTCUSDT", now_ms - 3 * 86'400'000LL, hub::replay_batch_trades,
                                     [&](std::vector<Trade> batch) { seen += batch.size(); });
    if (!read || seen != static_cast<std::size_t>(stored_trades)) {
      state.SkipWithError("replay read failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * stored_trades);
}
BENCHMARK(BM_StoreReadAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The flow store alone: the same trades, made in memory batch by batch (not timed), into a fresh FlowState.
void BM_FlowStoreAlone(benchmark::State& state) {
  for (auto _ : state) {
    kestrune::aggregate::FlowState flow(0.1);
    flow.set_primary(0);
    TradeSource source;
    for (;;) {
      state.PauseTiming();
      const auto batch = source.next(hub::replay_batch_trades);
      state.ResumeTiming();
      if (batch.empty()) {
        break;
      }
      for (const auto& trade : batch) {
        flow.ingest(trade);
      }
    }
    benchmark::DoNotOptimize(flow.minutes().size());
  }
  state.SetItemsProcessed(state.iterations() * stored_trades);
}
BENCHMARK(BM_FlowStoreAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The hub's start-up path: add the symbol, and time until the replay has reported itself.
void BM_HubReplay(benchmark::State& state) {
  const kestrune::types::ManualClock clock(now_ms);
  for (auto _ : state) {
    state.PauseTiming();
    boost::asio::io_context context;
    auto executor = kestrune::net::as_task_executor(context.get_executor());
    std::atomic<bool> replayed{false};
    hub::HubOptions options;
    options.clock = &clock;
    options.install_feeds = kestrune::app::feed_installs(replay_folder());
    options.venues = [](const auto&) {
      kestrune::adapters::VenueList venues;
      for (const auto venue : kestrune::types::all_venues) {
        auto fake = std::make_shared<kestrune::fakes::MarketVenue>(venue);
        fake->answer_meta([](bool, const std::string& symbol) -> kestrune::adapters::VenueResult<kestrune::types::SymbolMeta> {
          return kestrune::types::SymbolMeta{.symbol = symbol, .tick_size = 0.1};
        });
        venues.push_back(fake);
      }
      return venues;
    };
    auto created = hub::Hub::create(
        executor, replay_folder(), [&](std::string event, boost::json::value) {
          if (event == "replayed") {
            replayed = true;
          }
        },
        options);
    if (!created) {
      state.SkipWithError(created.error().c_str());
      return;
    }
    auto hub = *created;
    state.ResumeTiming();
    auto add = kestrune::net::spawn(executor, hub->add_symbol("BTCUSDT"));
    while (!replayed) {
      context.restart();
      context.run_one_for(std::chrono::milliseconds(1));
    }
    state.PauseTiming();
    auto stop = kestrune::net::spawn(executor, hub->stop());
    while (!stop.is_finished()) {
      context.restart();
      context.run_one_for(std::chrono::milliseconds(1));
    }
    context.restart();
    context.poll();
    // The next start restores nothing, so the replay it times is the add's own.
    hub->store()->kv_del("watchlist");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * stored_trades);
}
BENCHMARK(BM_HubReplay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
