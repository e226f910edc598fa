// The footprint command end to end through the dispatcher (argument decoding, the symbol lock, the bars of three
// days of one-minute bars of a busy symbol, the reply's JSON text): served from the kept bar texts, after the symbol's
// history epoch moved, after another symbol's moved and as the first call of a fresh hub; the hub's footprint rows
// in-process, cold and warm, beside a bare read and a bare copy of the same reply bytes in memory; and the reply
// writer's number throughput against std::to_chars alone.
#include <array>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "aggregate/footprint_rows.hpp"
#include "app/commands/command_table.hpp"
#include "commands/hub_commands.hpp"
#include "dispatch/call.hpp"
#include "dispatch/reply_writer.hpp"
#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"

namespace kestrune::commands {
namespace {

constexpr std::int64_t minute_ms = 60000;
constexpr std::int64_t three_days_minutes = 3 * 24 * 60;
constexpr std::int64_t trades_per_minute = 120;

struct FootprintRig {
  FootprintRig() {
    rig.start();
    harness.manage_hub(rig.hub_handle());
    (void)rig.run(rig.hub().add_symbol("BTCUSDT"));
    (void)rig.run(rig.hub().add_symbol("ETHUSDT"));
    // A day more than the span, so the oldest minute is well inside the retention.
    (void)rig.hub().settings().set(types::Settings{.session_off_ms = 0, .retention_days = 4, .max_symbols = 30});
    // 120 trades a minute over 16 sources, prices wandering over 400 ticks of 0.5.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> ticks(-200, 200);
    const std::int64_t first = rig.now_ms() - three_days_minutes * minute_ms;
    std::int64_t id = 1;
    for (std::int64_t minute = 0; minute < three_days_minutes; ++minute) {
      for (std::int64_t n = 0; n < trades_per_minute; ++n) {
        const auto source = static_cast<unsigned>(n % 16);
        rig.hub().ingest_trade(types::Trade{.symbol = "BTCUSDT",
                                            .px = 40000 + ticks(random) * 0.5,
                                            .sz = 0.01 * static_cast<double>(1 + random() % 300),
                                            .ts = first + minute * minute_ms + n * minute_ms / trades_per_minute,
                                            .id = id++,
                                            .spot = source % 2 == 1,
                                            .side = static_cast<std::uint8_t>(random() & 1),
                                            .venue = static_cast<types::VenueId>(source / 2)},
                               /*live=*/false);
      }
    }
    from = first;
  }

  hub::testing::HubRig rig{hub::testing::silent_streams()};
  kestrune::testing::CommandHarness harness{app::command_table(), testing::rig_runtime(rig)};
  std::int64_t from = 0;
  // Counts calls over every run and repetition of a benchmark, so no two calls share a start or a trade id.
  std::int64_t calls = 0;
};

// The whole three days from `from_ms`, through the dispatcher; a failure is reported to the benchmark.
dispatch::Reply reply_three_days(benchmark::State& state, FootprintRig& fixture, std::int64_t from_ms) {
  const boost::json::object args{{"symbol", "BTCUSDT"}, {"tfMin", 1},     {"from", from_ms},
                                 {"to", fixture.rig.now_ms()}, {"group", 1}, {"mask", 65535}};
  auto reply = fixture.harness.call("footprint", args);
  if (!reply) {
    state.SkipWithError(reply.error().c_str());
  }
  return reply;
}

// Reply bytes, or 0 after a failure.
std::size_t call_three_days(benchmark::State& state, FootprintRig& fixture, std::int64_t from_ms) {
  auto reply = reply_three_days(state, fixture, from_ms);
  benchmark::DoNotOptimize(reply);
  return reply ? reply->size() : 0;
}

FootprintRig& shared_rig() {
  static FootprintRig fixture;
  return fixture;
}

void BM_ipc_footprint_three_days(benchmark::State& state) {
  auto& fixture = shared_rig();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A start one millisecond earlier each call, as a chart that scrolls asks: the same bars, copied from their
    // kept text.
    bytes = call_three_days(state, fixture, fixture.from - ++fixture.calls);
    if (bytes == 0) {
      return;
    }
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ipc_footprint_three_days)->Unit(benchmark::kMillisecond);

// The same call as the web view gets it: its slices made into the one string the view's bridge takes.
void BM_ipc_footprint_three_days_flattened(benchmark::State& state) {
  auto& fixture = shared_rig();
  for (auto _ : state) {
    auto reply = reply_three_days(state, fixture, fixture.from - ++fixture.calls);
    if (!reply) {
      return;
    }
    const std::string text = std::move(*reply).flatten();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ipc_footprint_three_days_flattened)->Unit(benchmark::kMillisecond);

// Each round a trade of `symbol` fetched over REST lands in the first minute, as history loads and backfills bring
// them, before the three days of BTCUSDT are asked for.
void call_after_history_trade(benchmark::State& state, const char* symbol) {
  auto& fixture = shared_rig();
  for (auto _ : state) {
    state.PauseTiming();
    ++fixture.calls;
    fixture.rig.hub().ingest_trade(types::Trade{.symbol = symbol,
                                                .px = 40000,
                                                .sz = 0.01,
                                                .ts = fixture.from + 1,
                                                .id = std::int64_t{1} << 40 | fixture.calls,
                                                .side = 0,
                                                .venue = types::VenueId::binance},
                                   /*live=*/false);
    state.ResumeTiming();
    if (call_three_days(state, fixture, fixture.from - fixture.calls) == 0) {
      return;
    }
  }
}

// The symbol's history epoch moved: every bar is gathered and written again, on a warm heap.
void BM_ipc_footprint_three_days_after_the_epoch_moved(benchmark::State& state) {
  call_after_history_trade(state, "BTCUSDT");
}
BENCHMARK(BM_ipc_footprint_three_days_after_the_epoch_moved)->Unit(benchmark::kMillisecond);

// Another watched symbol's history moves the hub's epoch but not BTCUSDT's: the bars are still copied from their
// kept text.
void BM_ipc_footprint_three_days_after_another_symbols_history(benchmark::State& state) {
  call_after_history_trade(state, "ETHUSDT");
}
BENCHMARK(BM_ipc_footprint_three_days_after_another_symbols_history)->Unit(benchmark::kMillisecond);

// The first call a fresh hub answers after its trades came in, with nothing cached.
void BM_ipc_footprint_three_days_first_call(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fixture = std::make_unique<FootprintRig>();
    state.ResumeTiming();
    const auto bytes = call_three_days(state, *fixture, fixture->from);
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
    if (bytes == 0) {
      return;
    }
  }
}
BENCHMARK(BM_ipc_footprint_three_days_first_call)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The hub's footprint rows of the three days from `from_ms`, the reply's slices, without the dispatcher.
types::SharedText rows_three_days(benchmark::State& state, FootprintRig& fixture, std::int64_t from_ms) {
  auto& hub = fixture.rig.hub();
  const auto symbol = hub.symbols().symbol("BTCUSDT");
  const aggregate::SymbolFlow flow{.symbol = "BTCUSDT", .state = symbol->flow, .mutex = symbol->mutex};
  const aggregate::FootprintRequest request{
      .tf_min = 1, .from = from_ms, .to = fixture.rig.now_ms(), .group = 1, .mask = 65535};
  auto answer = aggregate::footprint_rows(flow, symbol->epoch, request, hub.charts().result_cache(), hub.clock());
  if (!answer) {
    state.SkipWithError(answer.error().c_str());
    return {};
  }
  return std::move(*answer).take_text();
}

// Warm: every closed bar copied from its kept text.
void BM_footprint_rows_three_days_warm(benchmark::State& state) {
  auto& fixture = shared_rig();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto text = rows_three_days(state, fixture, fixture.from - ++fixture.calls);
    bytes = text.size();
    benchmark::DoNotOptimize(text.slices().data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_footprint_rows_three_days_warm)->Unit(benchmark::kMillisecond);

// Cold: the symbol's epoch moved before each call, so every bar is gathered from its minutes and written anew.
void BM_footprint_rows_three_days_cold(benchmark::State& state) {
  auto& fixture = shared_rig();
  const auto symbol = fixture.rig.hub().symbols().symbol("BTCUSDT");
  for (auto _ : state) {
    state.PauseTiming();
    symbol->epoch.raise();
    state.ResumeTiming();
    const auto text = rows_three_days(state, fixture, fixture.from - ++fixture.calls);
    benchmark::DoNotOptimize(text.slices().data());
  }
}
BENCHMARK(BM_footprint_rows_three_days_cold)->Unit(benchmark::kMillisecond);

// The anchor of the cold call: one read of the same reply bytes from memory, word by word.
void BM_footprint_rows_bare_read_of_the_reply(benchmark::State& state) {
  auto& fixture = shared_rig();
  const std::string text = rows_three_days(state, fixture, fixture.from - ++fixture.calls).flatten();
  std::vector<std::uint64_t> words((text.size() + 7) / 8);
  std::memcpy(words.data(), text.data(), text.size());
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::uint64_t word : words) {
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_footprint_rows_bare_read_of_the_reply)->Unit(benchmark::kMillisecond);

// The anchor of the warm call: the reply's bytes copied once into a new string, which is what serving them from the
// kept bar texts must at least do.
void BM_footprint_rows_bare_copy_of_the_reply(benchmark::State& state) {
  auto& fixture = shared_rig();
  const std::string text = rows_three_days(state, fixture, fixture.from - ++fixture.calls).flatten();
  for (auto _ : state) {
    std::string copy;
    copy.reserve(text.size());
    copy.append(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_footprint_rows_bare_copy_of_the_reply)->Unit(benchmark::kMillisecond);

std::vector<double> prices() {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> price(1, 100000);
  std::vector<double> values(1 << 16);
  for (auto& value : values) {
    value = price(random);
  }
  return values;
}

void BM_ipc_reply_writer_numbers(benchmark::State& state) {
  const auto values = prices();
  for (auto _ : state) {
    auto text = dispatch::write_reply(values);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ipc_reply_writer_numbers);

void BM_ipc_to_chars_numbers(benchmark::State& state) {
  const auto values = prices();
  std::array<char, 32> buffer{};
  for (auto _ : state) {
    std::size_t written = 0;
    for (const double value : values) {
      written += static_cast<std::size_t>(std::to_chars(buffer.begin(), buffer.end(), value).ptr - buffer.begin());
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ipc_to_chars_numbers);

}  // namespace
}  // namespace kestrune::commands
