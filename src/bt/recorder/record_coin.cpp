/*
 * Does the work around a recorder cycle as coroutines. A coin step waits for a permit, gathers its
 * answers from the caches, the cycle's shared tickers and its own requests, then turns them into
 * one record and stores it. The warm-up runs the coin selection itself and fills the CoinGecko
 * rows that coin steps only read, so a coin reached before its row exists is recorded without it.
 * The heartbeat renews the lock and raises the lost flag when it no longer holds it. Database
 * access happens in short steps that never span a wait for the network.
 */
#include "bt/recorder/record_coin.hpp"

#include <array>
#include <chrono>
#include <optional>

#include <boost/json/array.hpp>

#include "adapters/binance/binance_tool_urls.hpp"
#include "bt/coingecko/coingecko_lookups.hpp"
#include "bt/db/recorder_lock.hpp"
#include "bt/db/snapshots.hpp"
#include "bt/live/live_answers.hpp"
#include "bt/recorder/coin_choice.hpp"
#include "bt/universe/small_caps.hpp"
#include "net/runtime/clock.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {
namespace {

using Answer = std::optional<boost::json::value>;

// Part of the daily cache key: spot and futures klines are both filed under the futures symbol, so
// the labels must differ.
constexpr std::string_view spot_daily_label = "spot_1d";
constexpr std::string_view futures_daily_label = "fut_1d";
// Has to stay well below the lock's staleness threshold, which is 480,000 ms at the shortest
// interval of 1 minute, or eight of these pauses.
constexpr auto heartbeat_every = std::chrono::seconds(60);

std::optional<boost::json::value> ticker_of(const TickerMap& map, std::string_view symbol) {
  const auto found = map.find(symbol);
  return found != map.end() ? std::optional<boost::json::value>(found->second) : std::nullopt;
}

// Today's cached answer, else a fetch that is kept for today when it answers.
boost::asio::awaitable<Answer> daily_klines(const RecorderTask& task, DailyCache& cache, const std::string& symbol,
                                            std::string_view label, std::int64_t day, std::string url) {
  if (auto cached = cache.get(symbol, label, day)) {
    co_return cached;
  }
  auto fetched = co_await fetch_live_json(task.binance, std::move(url));
  // A failed fetch is not cached, so the next cycle asks again and does not go without daily
  // klines until tomorrow.
  if (fetched) {
    cache.put(symbol, label, day, *fetched);
  }
  co_return fetched;
}

}  // namespace

boost::asio::awaitable<CoinOutcome> record_coin(const RecorderTask& task, CycleCoins& cycle, std::string symbol) {
  // The permit is a local of the coroutine, kept through all the reads and the store, so it bounds
  // the coins in progress and not single requests.
  const auto permit = co_await cycle.permits.acquire();
  // Checked after the wait, since the stop may have come while this coin was queued.
  if (cycle.stop.now()) {
    co_return CoinOutcome::skipped;
  }
  const auto pair = types::spot_symbol_for_perp(symbol);
  LiveAnswers answers;
  answers.coingecko_market =
      task.db->step([&](db::Connection& conn) { return cached_cg_market(conn, pair.base, *task.clock); });
  // Taken once, before the fetches, so both daily series are filed under the same day even if
  // midnight passes between them.
  const auto day = utc_day_number(task.clock->now_ms());
  // The positions in this list carry meaning: 0 to 8 match the `reads` array below, 9 is the spot
  // daily request and 10 the futures one. Changing the order in one place would put answers into
  // the wrong fields.
  auto urls = adapters::binance_live_request_urls(symbol, pair.spot);
  answers.spot_klines_1d =
      co_await daily_klines(task, *cycle.daily, symbol, spot_daily_label, day, std::move(urls[9]));
  answers.futures_klines_1d =
      co_await daily_klines(task, *cycle.daily, symbol, futures_daily_label, day, std::move(urls[10]));
  answers.spot_ticker = ticker_of(cycle.tickers->spot, pair.spot);
  answers.futures_ticker = ticker_of(cycle.tickers->futures, symbol);
  answers.premium_index = ticker_of(cycle.tickers->premium, symbol);
  std::array<Answer*, 9> reads{&answers.open_interest,  &answers.global_ratio_5m, &answers.top_account_ratio_5m,
                               &answers.top_position_ratio_5m, &answers.taker_ratio_5m, &answers.oi_history_1h,
                               &answers.funding_rates,  &answers.global_ratio_1h, &answers.klines_1h};
  for (std::size_t index = 0; index < reads.size(); ++index) {
    *reads[index] = co_await fetch_live_json(task.binance, std::move(urls[index]));
  }
  // Read after the last request, so the snapshot carries the time its data was complete, not the
  // time the step began.
  const auto ts = task.clock->now_ms();
  const auto record = live_data_from_answers(answers);
  auto outcome = CoinOutcome::failed;
  // Other missing answers do not prevent a snapshot; without a price or a futures volume nothing
  // is stored and the coin counts as failed.
  if (record.price && record.futures_volume_usd) {
    const auto stored =
        task.db->step([&](db::Connection& conn) { return db::store_snapshot(conn, symbol, ts, record); });
    outcome = stored ? CoinOutcome::written : CoinOutcome::failed;
  }
  // Skipped coins returned earlier, so each coin reaching this line raises exactly one of the two
  // counters.
  ++(outcome == CoinOutcome::written ? cycle.written : cycle.failed);
  // fetch_add returns the count before the addition, so adding 1 gives this coin its own number;
  // steps ending together never report the same one.
  const auto done = cycle.done.fetch_add(1) + 1;
  task.events("bt-recorder-progress", boost::json::array{done, cycle.total});
  co_return outcome;
}

// Takes its arguments by value, so the coroutine owns its copies and does not depend on the
// caller's.
boost::asio::awaitable<void> warm_coingecko_cache(RecorderTask task, CycleStop stop, double min_volume,
                                                  std::uint64_t max_coins) {
  const auto coins = co_await load_shitcoins(task.binance, task.bitunix, *task.db, *task.clock);
  if (!coins) {
    co_return;
  }
  const auto tickers = co_await fetch_live_tickers(task.binance);
  if (!tickers) {
    co_return;
  }
  const auto chosen = select_recorder_coins(*coins, tickers->futures, min_volume, max_coins);
  for (const auto& base : coin_bases(chosen)) {
    // Looked at once per coin, so a stop lets the requests of the current coin finish first.
    if (stop.now()) {
      co_return;
    }
    const auto cached =
        task.db->step([&](db::Connection& conn) { return cached_cg_market(conn, base, *task.clock); });
    if (cached) {
      continue;
    }
    const auto id = co_await coingecko_coin_id(task.coingecko, *task.db, *task.clock, base);
    if (id) {
      // Only the cache row it writes matters: later coin steps read it.
      (void)co_await coingecko_markets(task.coingecko, *task.db, *task.clock, *id);
    }
  }
}

// Renews first and sleeps afterwards, so the lock is refreshed as soon as the loop starts. A stop
// during the sleep is noticed only when it ends, up to 60 seconds later.
boost::asio::awaitable<void> recorder_heartbeat_loop(RecorderTask task, CycleStop stop) {
  while (!stop.now()) {
    const bool held = task.db->step(
        [&](db::Connection& conn) { return db::heartbeat_recorder_lock(conn, task.owner, *task.clock); });
    if (!held) {
      stop.lost->store(true);
      co_return;
    }
    co_await net::sleep(heartbeat_every);
  }
}

}  // namespace kestrune::bt
