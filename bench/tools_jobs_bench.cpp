// A scan job's status with 500 stored rows, as tool_job_get builds it under the job's lock (copy, both sorts,
// the JSON value, then its text), beside the same copy, sorts and writing done on the rows alone with no lock.
// Target: at most 1.2 times the anchor.
#include "tools/job.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "net/runtime/task_executor.hpp"
#include "types/json_write.hpp"

namespace kestrune::tools {
namespace {

constexpr int row_count = 500;

// Rows of one to three flags with scattered funding, spreads and volume ratios, in arrival order.
std::vector<ScanEntry> scattered_entries() {
  const ScanFlag flags[] = {{"HIGH FUNDING", "warn", ScanTrait::funding},
                            {"SHORT SQUEEZE", "up", ScanTrait::divergence},
                            {"VOLUME SPIKE", "info", ScanTrait::volume_median}};
  std::mt19937 random(11);
  std::uniform_real_distribution<double> number(0, 3);
  std::vector<ScanEntry> entries;
  for (int index = 0; index < row_count; ++index) {
    ScanRow row{.symbol = fmt::format("C{}USDT", index),
                .price = number(random) * 1000,
                .change_pct_24h = number(random) - 1.5,
                .volume_usd = number(random) * 1e7,
                .funding_rate = number(random) / 1000,
                .global_ratio = number(random),
                .top_ratio = number(random),
                .divergence_spread = number(random),
                .volume_median_ratio = number(random)};
    for (int flag = 0; flag < 1 + index % 3; ++flag) {
      row.matched.push_back(flags[(index + flag) % 3]);
    }
    entries.push_back({static_cast<std::int64_t>((index * 7919) % row_count), std::move(row)});
  }
  return entries;
}

void BM_JobStatusUnderItsLock(benchmark::State& state) {
  boost::asio::io_context context;
  Job job("s_1", JobKind::scan, boost::json::object{}, {}, {.steady = net::as_task_executor(context.get_executor())});
  for (auto& entry : scattered_entries()) {
    job.on_row(1, row_count, entry.key, std::move(entry.row));
  }
  for (auto _ : state) {
    auto text = types::write_json(job.status_json());
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * row_count);
}
BENCHMARK(BM_JobStatusUnderItsLock)->Unit(benchmark::kMicrosecond);

// The anchor: the rows' copy, sorts and text with nothing else around them.
void BM_ScanRowsUnlocked(benchmark::State& state) {
  const auto entries = scattered_entries();
  for (auto _ : state) {
    auto text = types::write_json(ordered_scan_rows(entries));
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * row_count);
}
BENCHMARK(BM_ScanRowsUnlocked)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune::tools
