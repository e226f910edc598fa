/*
 * Runs a scan in two stages. First run_scan loads the symbol list, joins three market-wide lists
 * into one snapshot and applies the volume floor; then a fixed set of workers shares the remaining
 * symbols through an atomic cursor and reports each result to the job. The workers touch the same
 * ScanShared, so its plain fields must be complete before the first worker starts and stay
 * unchanged afterwards.
 */
#include "tools/scan.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_tool_urls.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/join_all.hpp"
#include "tools/answer_reads.hpp"
#include "tools/fetch_all.hpp"

namespace kestrune::tools {
namespace {

// How often a busy source is asked again.
constexpr auto busy_poll = std::chrono::milliseconds(500);

// Built before the workers start and only read by them; the two counters hand out and count symbols.
struct ScanShared {
  std::vector<std::string> symbols;
  TickerSnapshot snapshot;
  std::vector<ScanTrait> traits;
  std::shared_ptr<CachedFetcher> fetcher;
  std::shared_ptr<Job> job;
  std::atomic<std::uint64_t> cursor{0};
  std::atomic<std::uint64_t> completed{0};
};

template <class Row>
std::vector<Row> rows_of_answer(const std::optional<boost::json::value>& answer,
                                adapters::RowsRead<Row> (*read)(const boost::json::value&, const adapters::RowRule&)) {
  return answer ? adapters::rows_or_none(read(*answer, {.numbers = js_numbers})) : std::vector<Row>{};
}

// Each named entry's number from the list, NaN stored as 0.
template <class Row, typename Set>
void fill_from(TickerSnapshot& snapshot, const std::vector<Row>& rows, std::optional<double> Row::*number, Set set) {
  // The list only adds to symbols the snapshot already has and never creates entries. A listed
  // symbol without a number gets 0, while a symbol missing from the list keeps its empty optional.
  for (const auto& row : rows) {
    const auto entry = snapshot.find(row.symbol);
    if (entry == snapshot.end()) {
      continue;
    }
    const double value = (row.*number).value_or(std::numeric_limits<double>::quiet_NaN());
    set(entry->second, std::isnan(value) ? 0.0 : value);
  }
}

// True once the list is used up (join_all wants a value).
boost::asio::awaitable<bool> scan_worker(std::shared_ptr<ScanShared> shared) {
  for (;;) {
    // Waiting comes before taking an index, so a worker held up by a busy source holds no symbol
    // back.
    co_await wait_while_busy(*shared->fetcher, *shared->job);
    // fetch_add returns the old value, so no two workers get the same index. With 3 symbols and 8
    // workers, indexes 0 to 2 are checked and the workers that draw 3 or more end.
    const auto index = shared->cursor.fetch_add(1);
    if (index >= shared->symbols.size()) {
      co_return true;
    }
    auto counters = std::make_shared<RequestCounts>();
    auto row = co_await count_requests(
        counters, check_symbol(*shared->fetcher, shared->symbols[index], shared->snapshot, shared->traits));
    // The counters are new for each symbol. Requiring a lookup keeps a symbol that asked for
    // nothing, as in a funding-only scan, from counting as cached.
    if (counters->lookups.load() > 0 && counters->fetches.load() == 0) {
      shared->job->on_cached();
    }
    // Workers finish out of order, so the progress count and the list position are separate
    // numbers. An empty row is reported too, which lets progress reach the total when few symbols
    // match.
    const auto done = shared->completed.fetch_add(1) + 1;
    shared->job->on_row(done, shared->symbols.size(), static_cast<std::int64_t>(index), std::move(row));
  }
}

}  // namespace

std::vector<std::string> scan_universe(const std::optional<boost::json::value>& exchange_info) {
  std::vector<std::string> symbols;
  for (auto& info : rows_of_answer(exchange_info, adapters::read_binance_exchange_info)) {
    if (info.usdt_perpetual()) {
      symbols.push_back(std::move(info.symbol));
    }
  }
  // The position in this order later becomes the row's key, so it must not depend on the order of
  // the exchange's answer.
  std::ranges::sort(symbols);
  return symbols;
}

TickerSnapshot ticker_snapshot(const std::optional<boost::json::value>& futures_tickers,
                               const std::optional<boost::json::value>& premium_index,
                               const std::optional<boost::json::value>& spot_tickers) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  TickerSnapshot snapshot;
  for (const auto& ticker : rows_of_answer(futures_tickers, adapters::read_binance_tickers)) {
    const double price = ticker.last_price.value_or(nan);
    // A ticker without a price gets no entry at all, which is what keeps TickerEntry::price free
    // of NaN; a missing change or volume is kept as NaN instead.
    if (std::isnan(price)) {
      continue;
    }
    snapshot[ticker.symbol] = TickerEntry{.price = price,
                                          .change_pct_24h = ticker.change_pct.value_or(nan),
                                          .volume_usd = ticker.quote_volume.value_or(nan)};
  }
  fill_from(snapshot, rows_of_answer(premium_index, adapters::read_binance_premium_index),
            &adapters::BinancePremiumIndex::last_funding_rate,
            [](TickerEntry& entry, double rate) { entry.funding_rate = rate; });
  fill_from(snapshot, rows_of_answer(spot_tickers, adapters::read_binance_tickers),
            &adapters::BinanceTicker24h::quote_volume,
            [](TickerEntry& entry, double volume) { entry.spot_volume = volume; });
  return snapshot;
}

// The first question is asked before the job is touched, so a source that is not busy leaves the
// waiting state alone. Once busy, the source is asked again right away and then after each pause.
boost::asio::awaitable<void> wait_while_busy(CachedFetcher& fetcher, Job& job) {
  // Awaited into a name, never inside a condition: g++ 12 miscompiles a co_await in one.
  auto reason = co_await fetcher.pressure();
  if (!reason) {
    co_return;
  }
  job.set_waiting(true);
  for (;;) {
    reason = co_await fetcher.pressure();
    if (!reason) {
      break;
    }
    co_await net::sleep(busy_poll);
  }
  job.set_waiting(false);
}

boost::asio::awaitable<bool> run_scan(ScanRequest request, std::shared_ptr<Job> job,
                                      std::shared_ptr<CachedFetcher> fetcher) {
  co_await wait_while_busy(*fetcher, *job);
  const auto lists = adapters::binance_scan_list_urls();
  // The symbol list is fetched alone, so an empty universe ends the scan before the other lists
  // are requested and before a total is set.
  auto universe = scan_universe(co_await fetcher->get(lists[0]));
  if (universe.empty()) {
    co_return true;
  }
  // Built before the await: g++ 12 cannot lower a braced list inside a co_await expression.
  std::vector<std::string> snapshot_urls(lists.begin() + 1, lists.end());
  auto answers = co_await fetch_all(*fetcher, std::move(snapshot_urls));

  auto shared = std::make_shared<ScanShared>();
  // The answers are taken by position: futures tickers, premium index, spot tickers. The order of
  // the URL list must match.
  shared->snapshot = ticker_snapshot(answer_only(std::move(answers[0])), answer_only(std::move(answers[1])),
                                     answer_only(std::move(answers[2])));
  std::size_t below_filter = 0;
  // With a floor of 0 the filter is skipped, so symbols without a ticker stay in the scan; with
  // any higher floor they count as volume 0 and drop out.
  if (request.min_volume_usd > 0) {
    below_filter = std::erase_if(universe, [&](const std::string& symbol) {
      const auto entry = shared->snapshot.find(symbol);
      const double volume = entry != shared->snapshot.end() ? entry->second.volume_usd : 0;
      // The negated comparison also drops a NaN volume, which `volume < min` would keep. At a
      // floor of 5,000,000 a volume of exactly 5,000,000 stays.
      return !(volume >= request.min_volume_usd);
    });
  }
  // The total is set after filtering and before any worker can report against it; job is moved
  // from just below.
  job->set_total(universe.size(), below_filter);
  shared->symbols = std::move(universe);
  shared->traits = std::move(request.traits);
  shared->fetcher = std::move(fetcher);
  shared->job = std::move(job);

  std::vector<boost::asio::awaitable<bool>> workers;
  for (int worker = 0; worker < scan_workers; ++worker) {
    // Each worker holds its own shared_ptr, so the shared state lives as long as any of them.
    workers.push_back(scan_worker(shared));
  }
  // A worker that failed leaves its symbol unreported; the job's end counts done up to the total.
  co_await net::join_all(std::move(workers));
  co_return false;
}

}  // namespace kestrune::tools
