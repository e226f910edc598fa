// The market hub: the live market state of the whole program, one per process, shared by handle with every
// command and task. It owns the market store, the request limiter, the venue adapters, the catch-up gate and
// its parts: the watched symbols (symbol_registry.hpp, each symbol's state in symbol_state.hpp), the market
// statistics (market_stats.hpp), the heal state (heal_state.hpp) and the chart caches (chart_caches.hpp), each
// with its own lock rules; besides them a few small tables that ingest, the backfill and the pollers share.
// Every table has its own lock, held for one short synchronous section and never across a wait; where two are
// held at once: a symbol's mutex before the settings mutex, and the loaded ranges before the store's connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "adapters/venue_registry.hpp"
#include "aggregate/flow_state.hpp"
#include "alerts/alerts.hpp"
#include "book/book_hub.hpp"
#include "book/book_registry.hpp"
#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "hub/chart_caches.hpp"
#include "hub/heal_state.hpp"
#include "hub/hist_ranges.hpp"
#include "hub/hub_faces.hpp"
#include "hub/hub_settings.hpp"
#include "hub/locked.hpp"
#include "hub/market_stats.hpp"
#include "hub/symbol_registry.hpp"
#include "hub/symbol_state.hpp"
#include "hub/task_group.hpp"
#include "limits/limiter.hpp"
#include "pollers/poller_hub.hpp"
#include "store/store.hpp"
#include "streams/backfill_job.hpp"
#include "streams/stream_hub.hpp"
#include "streams/view_table.hpp"
#include "types/clock.hpp"
#include "types/market_records.hpp"
#include "types/settings.hpp"
#include "types/trade.hpp"
#include "types/view_sub.hpp"

namespace kestrune::streams {
class CatchupGate;
}

namespace kestrune::types {
class TradfiCache;
}

namespace kestrune::hub {

class HistoryJobs;

inline constexpr std::string_view hub_target = "kbw_lib::hub";
inline constexpr std::string_view market_store_file = "tallowmere.db";
// How create's error begins when the store file could not be opened.
inline constexpr std::string_view store_open_failure = "cannot open the market store";

// Live signal detectors left unused this long are dropped by the health loop.
inline constexpr std::int64_t live_detector_idle_ms = 300000;

// An event name and its payload, to the front end; callable from any thread.
using Emitter = std::function<void(std::string event, boost::json::value payload)>;

// The seams of the hub; production leaves them at their defaults.
struct HubOptions {
  const types::Clock* clock = &types::system_clock();  // must outlive the hub
  limits::LimiterOptions limiter;
  store::StoreOptions store;
  // The REST road of the adapters and pollers; empty: the limiter.
  std::shared_ptr<adapters::RestSource> rest;
  // Builds the venue adapters from the REST road; empty: the venue registry.
  std::function<adapters::VenueList(const std::shared_ptr<adapters::RestSource>&)> venues;
  // The backfill and heal work; empty: backfill jobs are admitted and let go, nothing is healed.
  std::shared_ptr<HistoryJobs> history;
  // The TradFi classes the statistics read and refresh; must outlive the hub. None: the process's one.
  types::TradfiCache* tradfi = nullptr;
  // Gives the feeds' state the cells of the features built on the hub (news, on-chain, unlocks, unlock
  // documents); create() runs it before the hub's tasks start, so a cell is there before its first use.
  std::function<void(feeds::FeedState&)> install_feeds;
  // Told, with SQLite's findings, when the store that a stop that was not clean left fails its quick check;
  // the check runs on the blocking pool after the start. Empty: the log alone says so.
  std::function<void(const std::string&)> store_damaged;
};

class Hub final : public streams::StreamHub,
                  public pollers::PollerHub,
                  public book::BookHub,
                  public feeds::FeedHub,
                  public Watchlist,
                  public HistoryReads,
                  public LiveTape,
                  public Upkeep,
                  public ViewRecords,
                  public std::enable_shared_from_this<Hub> {
public:
  // Its name as command state; the hub's parts go by the hub's.
  static constexpr std::string_view state_name = "h";
  // Creates the data folder, opens its "tallowmere.db", builds the limiter and the adapters, reads the
  // settings and starts the hub's tasks on `executor`. Blocking (the store opens on the calling thread).
  // Fails, starting nothing, when the folder cannot be created or the store cannot be opened.
  static std::expected<std::shared_ptr<Hub>, std::string> create(boost::asio::any_io_executor executor,
                                                                 const std::filesystem::path& data_dir,
                                                                 Emitter emitter, HubOptions options = {});

  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;
  ~Hub() override;

  // Cancels every task of the hub (its own, the warm-up tasks, the stream supervisors and their streams,
  // the pollers) and waits for each to end. The program stops it at exit, before the runtime goes.
  boost::asio::awaitable<void> stop();

  // --- symbols and watchlist ---------------------------------------------------------------------------

  // The watched symbols, their states, metadata and primary venues.
  SymbolRegistry& symbols() { return symbols_; }
  const SymbolRegistry& symbols() const { return symbols_; }
  // Upper-cases and checks the text, finds its instrument on binance, bybit or okx (the first that lists it
  // becomes the primary venue), creates its state, publishes and stores the watchlist and starts the
  // warm-up. An already watched symbol answers its meta at once. Errors: "invalid symbol", "meta missing",
  // "watchlist cap reached ({} symbols)", "{}: not found on binance/bybit/okx perps". A coroutine on `this`:
  // the caller keeps its handle alive until it completes.
  boost::asio::awaitable<std::expected<types::SymbolMeta, std::string>> add_symbol(std::string text) override;
  // The text as given, not upper-cased: drops the symbol's state and buffers and rewrites "watchlist"
  // (also when the symbol was not watched).
  void remove_symbol(const std::string& text) override;
  std::vector<std::string> watched() const override { return symbols_.watched(); }
  std::optional<types::SymbolMeta> meta(const std::string& symbol) const override { return symbols_.meta(symbol); }

  // --- settings ----------------------------------------------------------------------------------------

  SettingsCell& settings() { return settings_; }
  const SettingsCell& settings() const { return settings_; }

  // --- trades ------------------------------------------------------------------------------------------

  // Takes one trade in: drops it unless its symbol is watched, it lies within the retention and its price
  // and size are finite and positive; then lets the symbol's flow store decide whether it is new. A new
  // trade goes to the store writer and the stream table and, when live, to the tape and the flow buffers;
  // a hole in live Binance ids of a replayed symbol is logged and queued for backfill. Never waits.
  void ingest_trade(const types::Trade& trade, bool live);
  // Takes the trades in, in order, as ingest_trade would one by one; a symbol's lock is taken once for each
  // run of its source's trades, and the new ones go to the store writer together.
  void ingest_trades(std::span<const types::Trade> trades, bool live);
  // Trades fetched again for a window the store lost while the flow kept it, all of one symbol and source: each
  // one the store lacks is written once, also when the flow has it, and the flow takes those it lacks. Returns
  // how many were written; the error is the store's read, and then nothing is written. Blocking.
  std::expected<std::size_t, std::string> restore_lost_trades(std::span<const types::Trade> trades);
  // The last live trades of the symbol, oldest first.
  std::vector<types::Trade> tape(const std::string& symbol) const override;
  // When the symbol's first live trade of this run arrived.
  std::optional<std::int64_t> live_start(const std::string& symbol) const override;
  bool replayed(const std::string& symbol) const;

  // --- history from the venues ------------------------------------------------------------------------
  // Coroutines on `this`: the caller keeps its handle alive until they complete. Each runs in the lane its
  // caller set (commands: foreground).

  // The chart's candles: {"cached", "candles", "fetched_ranges", "partial", "reached_start", "source"}, from
  // the store of the symbol's primary venue after filling what it lacks. `before` ends the window there and
  // skips the budget check and the live tail. A venue out of budget, or a fill that fails or has not answered
  // within 1500 ms, answers the stored candles with "partial" set, folded from the stored one-minute candles
  // when the store holds none of the base interval (a slow fill goes on and "candles-filled" follows it).
  // Errors: "invalid symbol", a timeframe outside 1 minute .. four years, or, when the store holds nothing of
  // the window, the failed perpetual fill's error.
  boost::asio::awaitable<std::expected<boost::json::value, std::string>> candles(
      std::string symbol, std::int64_t tf_min, std::optional<std::int64_t> before) override;
  // Makes the store hold the candles of one source, symbol and interval (bar_ms long) over [from, to], paging
  // back from `to`; pages stored before a failed request stay. A bar_ms of 0 or less is refused.
  boost::asio::awaitable<std::expected<void, std::string>> fill_candles(types::VenueId venue, bool spot,
                                                                        std::string symbol, std::string interval,
                                                                        std::int64_t bar_ms, std::int64_t from,
                                                                        std::int64_t to);
  // Loads the next slice (at most 10 minutes) of Binance trade history below what is loaded of [from, to]:
  // {"remaining", "trades"} when there is nothing to load, else also "loaded_from" and "loaded_to". Errors:
  // "invalid symbol" or the fetch's error.
  boost::asio::awaitable<std::expected<boost::json::value, std::string>> load_history(std::string symbol,
                                                                                     std::int64_t from,
                                                                                     std::int64_t to) override;
  // The symbol's loaded ranges as stored, cut to `cutoff`.
  HistRanges load_hist_ranges(const std::string& symbol, std::int64_t cutoff);
  // Merges [from, to] into the symbol's loaded ranges and stores them, after the trades handed to the writer
  // so far were committed; the flush and the write run on the blocking pool.
  boost::asio::awaitable<void> record_hist_range(std::string symbol, std::int64_t from, std::int64_t to);

  // --- views, health, retention ------------------------------------------------------------------------

  // Records, replaces or (with none) clears the client's view; a view also moves its symbol to the front of
  // the start-up catch-up. A timeframe outside 1 minute .. four years is refused.
  std::expected<void, std::string> set_view(const std::string& client, std::optional<types::ViewSub> view) override;
  const streams::ViewTable& views() const { return views_; }
  // {"streams", "throttled", "writer_dropped", "store", "ts"}: every stream-table line, each venue's rate-limit
  // pause, and the store writer's losses: {"state" ("writing" or "losing trades"), "reason", "trades_lost", "since"}.
  boost::json::value health() const override;
  // Trims every symbol's flow store and the market store to the retention window.
  void prune_now() override;
  // One cycle of the flow event: a "flow" event per distinct view with something new.
  void flow_cycle();
  // Emits "health" when the store writer began or stopped losing trades, or lost more, since the last call: the
  // page's status bar shows the store's state from the moment it changes, not at the next health cycle. Once
  // writing resumed, queues the refill of every window the store lost.
  void note_store_state();

  // --- market statistics -------------------------------------------------------------------------------

  // The latest open interest, funding and positioning the pollers noted.
  const MarketStats& market_stats() const { return market_stats_; }
  void note_oi(const std::string& symbol, types::VenueId venue, const types::OiPoint& point) override;
  void note_funding(const std::string& symbol, types::VenueId venue, const types::FundingPoint& point) override;
  void note_positioning(const std::string& symbol, const types::PositioningPoint& point) override;

  // --- what the supervisors see ------------------------------------------------------------------------

  const std::vector<std::shared_ptr<adapters::Venue>>& adapters() const override { return adapters_; }
  net::WatchReceiver<streams::WatchedSymbols> watch_symbols() const override { return symbols_.subscribe(); }
  const net::Sender<types::TradeBatch>& ingest() const override { return trades_tx_; }
  net::BroadcastReceiver<std::uint8_t> subscribe_restarts() const override { return restarts_.subscribe(); }
  streams::StreamTable& streams() override { return streams_; }
  const streams::StreamTable& streams() const { return streams_; }
  // Queues the backfill from where the stream stood when it went down, else from the last trade stored
  // before this start; nothing when neither is known.
  void request_gap_fill(types::VenueId venue, bool spot, const std::string& symbol) override;
  void report_streams_down(types::SourceId src, const std::vector<std::string>& symbols) override;

  // --- shared services ---------------------------------------------------------------------------------

  store::Store& market_store() override { return *store_; }
  const std::shared_ptr<store::Store>& store() const { return store_; }
  adapters::RestSource& rest() override { return *rest_; }
  const std::shared_ptr<limits::Limiter>& limiter() const override { return limiter_; }
  streams::CatchupGate& gate() const { return *gate_; }
  const types::Clock& clock() const override { return clock_; }
  const boost::asio::any_io_executor& executor() const { return executor_; }
  const std::shared_ptr<HistoryJobs>& history() const { return history_; }
  void emit(std::string event, boost::json::value payload) const override;
  // Spawns a task the hub owns (stopped by stop()).
  void spawn(boost::asio::awaitable<void> body) override { tasks_.spawn(std::move(body)); }
  // Every symbol's order book that a poll asked for.
  book::BookRegistry& books() override { return books_; }
  // The user alerts: definitions, fired log and their checks.
  alerts::Alerts& alerts() { return alerts_; }
  // The overview feeds, each started on first use.
  feeds::FeedState& feeds() override { return feeds_; }

  // What the chart commands keep between calls, with the history epoch.
  ChartCaches& charts() { return charts_; }
  const ChartCaches& charts() const { return charts_; }
  // The statistics panel's replies by symbol, under the chart caches' budget.
  JsonCache& stats_cache() { return charts_.stats_cache(); }
  types::TradfiCache& tradfi_classes() const { return tradfi_; }
  // What the periodic heal keeps between its ticks.
  HealState& heal() { return heal_; }
  std::int64_t started_ms() const { return started_ms_; }

  // Marks the symbol replayed (warm-up tasks).
  void mark_replayed(const std::string& symbol);

private:
  struct Parts;
  // Only create() makes one, so every hub is built with its tasks started.
  struct Key {
    explicit Key() = default;
  };

public:
  Hub(Key key, Parts parts, boost::asio::any_io_executor executor, Emitter emitter, const HubOptions& options);

private:
  // A task a call started on its own executor: joined when the call has its answer, since the caller's
  // context may end before the hub does; kept with the hub's tasks, and stopped with them, when not.
  boost::asio::awaitable<void> keep_unanswered(net::JoinHandle<void> task, bool answered);

  void start_tasks(net::Receiver<types::TradeBatch> trades, net::Receiver<streams::BackfillJob> jobs);
  void start_stream_supervisors();
  // The supervisors' view of the hub: when every copy is gone, no supervisor task holds the hub any more.
  std::shared_ptr<streams::StreamHub> supervisor_handle();

  // With store_repeats, trades the flow had already are stored too.
  void ingest_and_store(std::span<const types::Trade> trades, bool live, bool store_repeats);
  // One run of trades of a symbol and source; the new ones are appended to `added`, and with `repeats` the ones
  // the flow had already to it.
  void ingest_run(std::span<const types::Trade> run, bool live, std::int64_t cutoff, types::TradeBatch& added,
                  types::TradeBatch* repeats);

  using SourceSymbol = std::pair<types::SourceId, std::string>;

  boost::asio::any_io_executor executor_;
  const types::Clock& clock_;
  std::shared_ptr<limits::Limiter> limiter_;
  std::shared_ptr<adapters::RestSource> rest_;
  adapters::VenueList adapters_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<HistoryJobs> history_;
  std::function<void(const std::string&)> store_damaged_;
  alerts::Alerts alerts_;
  Emitter emitter_;
  const std::int64_t started_ms_;

  streams::StreamTable streams_;
  net::Sender<types::TradeBatch> trades_tx_;
  net::UnboundedSender<streams::BackfillJob> backfill_tx_;
  std::shared_ptr<streams::CatchupGate> gate_;
  net::BroadcastSender<std::uint8_t> restarts_{16};
  streams::ViewTable views_;

  SymbolRegistry symbols_;
  Locked<std::map<SourceSymbol, store::TradeMark>> resume_points_;
  Locked<std::unordered_set<std::string>> replayed_;
  // Lock order: hist_ranges_ before the store's connection.
  Locked<std::unordered_map<std::string, HistRanges>> hist_ranges_;
  HealState heal_;
  MarketStats market_stats_;

  SettingsCell settings_;
  // The writer's losses as the page last heard of them.
  Locked<store::WriterLoss> told_loss_;
  ChartCaches charts_;
  types::TradfiCache& tradfi_;
  book::BookRegistry books_;
  feeds::FeedState feeds_;
  // Pages fill_candles asked the venues for; candles() tells its own from the difference.
  std::atomic<std::uint64_t> candle_pages_{0};

  TaskGroup tasks_;
  std::vector<net::JoinHandle<void>> supervisors_;
  // Set once every supervisor task let go of the hub.
  std::shared_ptr<net::WatchSender<bool>> supervisors_gone_;
};

}  // namespace kestrune::hub
