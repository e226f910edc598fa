/*
 * Carries one analyzer run through two phases, the scan for moves and the measurement of windows,
 * around one RunState that the coroutines share by reference. In both phases a few workers take
 * the next index from a shared counter until the list is used up or `ended` is set. A failed fetch
 * puts the coin on a list for one more try after the workers have joined; a second failure puts it
 * in coins_failed and the run goes on. The second phase needs the first one finished, since
 * control windows and jobs are built from its sorted moves.
 */
#include "analyzer/run_task.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_market_snapshots.hpp"
#include "analyzer/analyzer_fetch.hpp"
#include "analyzer/detect.hpp"
#include "analyzer/history_fetch.hpp"
#include "analyzer/patterns.hpp"
#include "analyzer/run_plan.hpp"
#include "analyzer/run_records.hpp"
#include "analyzer/run_store.hpp"
#include "analyzer/universe.hpp"
#include "log/log.hpp"
#include "net/runtime/join_all.hpp"
#include "types/json_write.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using boost::asio::awaitable;

// The run's own limits, within Binance's request weight beside the limiter's pacing.
constexpr std::size_t scans_in_flight = 4;
constexpr std::size_t jobs_in_flight = 3;

constexpr std::string_view market_caps_note =
    "Market cap and FDV are today's values (CoinGecko), not the value at the time of the move.";
// A run without the stored list says so rather than naming a source it did not read.
constexpr std::string_view no_market_caps_note =
    "Market cap and FDV are missing: CoinGecko's market caps were not stored when the run started.";
// These follow the market cap note in the "notes" of a stored run, whatever its parameters were.
constexpr std::string_view run_notes[] = {
    "Onchain alerts exist only for the time Kestrune's onchain watcher was running (it runs while an Overview tab "
    "is open).",
    "Footprint signals are rebuilt from Binance perp aggTrades only (the chart may also mix other venues), with 60 "
    "minutes of warm-up.",
    "Features are measured in the 30 minutes before the start; control windows are random 30-minute stretches of "
    "the same coins with no move.",
};

// What both phases collect; only the run's strand touches it.
struct RunState {
  // RunState owns none of these four: they refer into run_analyzer's frame and to its caller's
  // state, so it must not outlive that coroutine.
  FetchContext& ctx;
  AnalyzerRun& state;
  const RunServices& services;
  const Params& params;
  RunPeriod period;
  std::optional<std::string> ended;  // the error that ends the run; workers stop starting work once set
  std::vector<std::string> coins_failed;
  // Scan.
  std::vector<UniverseEntry> universe;
  // Shared by the scan workers. A worker reads the index and moves it on with no suspension in
  // between, so no two get the same coin; next_job works the same way.
  std::size_t next_coin = 0;
  std::uint64_t coins_scanned = 0;
  std::vector<ScanMove> moves;
  SymbolMoves symbol_moves;
  std::optional<std::int64_t> history_from;  // the first minute any scanned coin's history holds
  std::vector<std::string> scan_failed;
  // Moves.
  std::optional<RunContext> context;
  std::vector<SymbolJob> jobs;
  std::size_t next_job = 0;
  // Counts windows, not coins, to match the total given to status_moves_start.
  std::uint64_t items_finished = 0;
  std::vector<SymbolJob> failed_jobs;
  std::vector<MoveDocument> documents;
  std::vector<MoveFlags> move_flags;
  std::vector<FeatureFlags> control_flags;

  // Turns the cancel flag into `ended`, and is also true when another worker has already ended the
  // run. Called after an await, it makes a worker drop a result that came back too late, even a
  // good one.
  bool cancelled() {
    if (ctx.cancel->load()) {
      ended = std::string(cancelled_text);
    }
    return ended.has_value();
  }
};

// Used by the scan and by its retry, so both ask for the same candles over the same period.
awaitable<std::expected<std::vector<Kline>, std::string>> scan_symbol_klines(RunState& run,
                                                                             const UniverseEntry& entry) {
  co_return co_await fetch_klines(run.ctx, entry.symbol, "1m", types::minute_ms, run.period.start, run.period.end,
                                  /*spot=*/false);
}

// Keeps the moves twice: in one flat list with the coin's tick size, from which the jobs are
// built, and by symbol for moves_of. A coin without moves still gets its empty entry in
// symbol_moves.
void keep_moves(RunState& run, const UniverseEntry& entry, const std::vector<Kline>& klines) {
  if (!klines.empty()) {
    // The smallest first open time wins: coins whose candles begin at 5000 and then 3000 leave
    // 3000. A coin without candles does not touch it.
    run.history_from = std::min(run.history_from.value_or(klines.front().open_time), klines.front().open_time);
  }
  auto found = find_moves(klines, run.params.min_pct, static_cast<std::uint64_t>(run.params.max_minutes));
  for (const auto& move : found) {
    run.moves.push_back(ScanMove{entry.symbol, entry.tick_size, move});
  }
  // Moved only now, because the loop above still reads `found`.
  run.symbol_moves.insert_or_assign(entry.symbol, std::move(found));
}

// What became of one coin's work in a phase.
enum class CoinOutcome {
  done,      // counted: measured, or failed for good
  deferred,  // failed once: tried again after the phase
  ended,     // the run ended meanwhile
};

// One coin's work, where a throw fails that coin alone: a worker that ended would leave the coins it would
// have taken undone and the run short of its total.
awaitable<CoinOutcome> coin_guarded(RunState& run, const std::string& symbol, awaitable<CoinOutcome> work) {
  try {
    // An awaitable does not start until it is awaited, so the body of `work` runs inside this try
    // and its throws land in the handler below.
    co_return co_await std::move(work);
  } catch (const std::exception& error) {
    // The run's abort unwinds the run, not one coin.
    const auto* system = dynamic_cast<const boost::system::system_error*>(&error);
    if (system && system->code() == boost::asio::error::operation_aborted) {
      throw;
    }
    log::warn(analyzer_target, "analyzer: {}: {} (counted as failed)", symbol, error.what());
  }
  // A coin that threw gets no second try: it goes straight to coins_failed, and `done` lets the
  // caller carry on with the next one.
  run.coins_failed.push_back(symbol);
  co_return CoinOutcome::done;
}

// A coin that fails its scan is retried after the phase, but counts as scanned.
awaitable<CoinOutcome> scan_coin(RunState& run, const UniverseEntry& entry) {
  auto klines = co_await scan_symbol_klines(run, entry);
  if (run.cancelled()) {
    co_return CoinOutcome::ended;
  }
  if (!klines) {
    // A fetch can itself report the cancel. That ends the run and must not be listed as this
    // coin's failure, or the retry would take it up.
    if (klines.error() == cancelled_text) {
      run.ended = klines.error();
      co_return CoinOutcome::ended;
    }
    run.scan_failed.push_back(entry.symbol);
  } else {
    keep_moves(run, entry, *klines);
  }
  co_return CoinOutcome::done;
}

awaitable<bool> scan_worker(RunState& run) {
  while (!run.ended && run.next_coin < run.universe.size()) {
    const UniverseEntry& entry = run.universe[run.next_coin++];
    if (co_await coin_guarded(run, entry.symbol, scan_coin(run, entry)) == CoinOutcome::ended) {
      co_return true;
    }
    ++run.coins_scanned;
    run.state.status_scan_progress(run.coins_scanned, entry.symbol, run.moves.size());
  }
  co_return true;
}

// The last try for a coin: a failure here goes to coins_failed, not back to scan_failed. The
// scanned count stays as it is, because the coin was already counted in the first pass.
awaitable<CoinOutcome> scan_retry_coin(RunState& run, const UniverseEntry& entry) {
  auto klines = co_await scan_symbol_klines(run, entry);
  if (!klines && klines.error() == cancelled_text) {
    run.ended = klines.error();
    co_return CoinOutcome::ended;
  }
  if (!klines) {
    run.coins_failed.push_back(entry.symbol);
  } else {
    keep_moves(run, entry, *klines);
  }
  co_return CoinOutcome::done;
}

awaitable<void> scan_retry(RunState& run) {
  if (run.scan_failed.empty()) {
    co_return;
  }
  // The entries are picked out before the list is cleared, and the loop then walks its own
  // collection. It runs one coin at a time, without the workers.
  const auto entries = filter_by_symbol_list(run.universe, run.scan_failed);
  run.scan_failed.clear();
  for (const auto& entry : entries) {
    if (run.cancelled()) {
      co_return;
    }
    if (co_await coin_guarded(run, entry.symbol, scan_retry_coin(run, entry)) == CoinOutcome::ended) {
      co_return;
    }
  }
  // The retried coins may have added moves since the last progress report, so the count is given
  // again.
  run.state.status_moves_found(run.moves.size());
}

// Gathers what the measurement needs beside a coin's history. Missing or unreadable outside data
// does not fail the run; it leaves the matching field unset or null.
RunContext run_context(const RunState& run) {
  RunContext context{.signals = run.params.sig_cfg.value_or(aggregate::SignalConfig{}),
                     .params = run.params,
                     .unlocks = run.services.unlocks(),
                     .period_end = run.period.end};
  // The unlock list counts as present only when its reply has an integer "updated" above 0; with 0
  // or no such member has_unlocks is not touched.
  if (const auto* reply = context.unlocks.if_object()) {
    const auto* updated = reply->if_contains("updated");
    context.has_unlocks = updated && updated->is_int64() && updated->get_int64() > 0;
  }
  if (auto text = run.services.market_caps()) {
    boost::system::error_code error;
    auto parsed = boost::json::parse(*text, error);
    // Only the "data" member is kept, or null when the object lacks it. save_run later looks at
    // whether mcaps is an object to choose the note on market caps.
    if (!error && parsed.is_object()) {
      const auto* data = parsed.get_object().if_contains("data");
      context.mcaps = data ? *data : boost::json::value(nullptr);
    }
  }
  return context;
}

// A view into symbol_moves, empty for an unknown symbol. It stays valid during the jobs because
// only keep_moves changes the map, and that belongs to the scan.
std::span<const Move> moves_of(const RunState& run, const std::string& symbol) {
  const auto found = run.symbol_moves.find(symbol);
  return found == run.symbol_moves.end() ? std::span<const Move>() : std::span<const Move>(found->second);
}

// Measures the job's windows one after another without suspending, so no other worker's results
// come in between. A control window leaves just its features; a move leaves a document and its
// features with the direction.
void measure_job(RunState& run, const SymbolJob& job, const SymbolHistory& history) {
  const UniverseEntry entry{job.symbol, job.tick_size};
  // Read once, so the windows of one job are measured against the same present time.
  const std::int64_t now_ms = run.services.limiter->time().now_ms();
  for (const auto& item : job.items) {
    auto measured = measure_window(history, item.t, item.move, moves_of(run, job.symbol), entry, *run.context,
                                   run.services.onchain, now_ms);
    if (!item.move) {
      run.control_flags.push_back(std::move(measured.features));
      continue;
    }
    // A truncated footprint still counts as usable here, and so adds to the summary's
    // "footprint_ok".
    const bool footprint_ok = measured.footprint_status == "ok" || measured.footprint_status == "truncated";
    run.documents.push_back(MoveDocument{.start = item.t, .symbol = job.symbol, .up = item.move->dir == 0,
                                         .footprint_ok = footprint_ok, .text = std::move(measured.document)});
    run.move_flags.push_back(MoveFlags{std::move(measured.features), item.move->dir});
  }
}

// Fetches one coin's history and measures it. The history is a local of this coroutine, so it is
// released when the coin is handled.
awaitable<CoinOutcome> job_coin(RunState& run, const SymbolJob& job) {
  auto history = co_await run_symbol_job(job, run.ctx, *run.context);
  if (run.cancelled()) {
    co_return CoinOutcome::ended;
  }
  if (!history) {
    if (history.error() == cancelled_text) {
      run.ended = history.error();
      co_return CoinOutcome::ended;
    }
    log::warn(analyzer_target, "analyzer: {}: {} (will try again at the end)", job.symbol, history.error());
    // A copy is stored, which job_retry walks after the workers have finished.
    run.failed_jobs.push_back(job);
    co_return CoinOutcome::deferred;
  }
  measure_job(run, job, *history);
  co_return CoinOutcome::done;
}

awaitable<bool> job_worker(RunState& run) {
  while (!run.ended && run.next_job < run.jobs.size()) {
    const SymbolJob& job = run.jobs[run.next_job++];
    const auto outcome = co_await coin_guarded(run, job.symbol, job_coin(run, job));
    if (outcome == CoinOutcome::ended) {
      co_return true;
    }
    // A deferred job is not counted yet; job_retry adds its windows. With 12 windows in all and a
    // deferred job of 5, progress stops at 7 until the retry and then reaches 12.
    if (outcome == CoinOutcome::done) {
      run.items_finished += job.items.size();
      run.state.status_move_progress(run.items_finished, job.symbol);
    }
  }
  co_return true;
}

// The second and last try of a job: a failure now puts the coin in coins_failed, and the run is
// still saved without its windows.
awaitable<CoinOutcome> job_retry_coin(RunState& run, const SymbolJob& job) {
  auto history = co_await run_symbol_job(job, run.ctx, *run.context, /*log_end=*/false);
  if (!history && history.error() == cancelled_text) {
    run.ended = history.error();
    co_return CoinOutcome::ended;
  }
  if (history) {
    measure_job(run, job, *history);
  } else {
    log::warn(analyzer_target, "analyzer: {}: {}", job.symbol, history.error());
    run.coins_failed.push_back(job.symbol);
  }
  co_return CoinOutcome::done;
}

awaitable<void> job_retry(RunState& run) {
  for (const auto& job : run.failed_jobs) {
    if (run.cancelled()) {
      co_return;
    }
    run.state.status_retry(job.symbol);
    if (co_await coin_guarded(run, job.symbol, job_retry_coin(run, job)) == CoinOutcome::ended) {
      co_return;
    }
    // Added whether the retry worked or not, so that the count reaches the total either way.
    run.items_finished += job.items.size();
    run.state.status_done_count(run.items_finished);
  }
}

// Calls `make` once per worker. The coroutines it returns have not started yet; they run when
// join_all awaits them.
template <class Make>
std::vector<awaitable<bool>> workers(std::size_t count, Make make) {
  std::vector<awaitable<bool>> out;
  for (std::size_t index = 0; index < count; ++index) {
    out.push_back(make());
  }
  return out;
}

// Prefers the start time the state already shows, so the stored run agrees with it, and falls back
// to the task's own clock reading. The status is kept in a local because the pointers below look
// into it.
std::int64_t started_of(AnalyzerRun& state, std::int64_t fallback) {
  const auto status = state.status();
  const auto* object = status.if_object();
  const auto* started = object ? object->if_contains("started") : nullptr;
  return started && started->is_int64() ? started->get_int64() : fallback;
}

// The stored run as text: the moves' documents go in as they were written.
std::expected<void, std::string> save_run(RunState& run, const std::string& run_id, std::int64_t run_start) {
  // The workers added the documents in the order their fetches ended, so they are put in order
  // before they are written.
  sort_move_documents(run.documents);
  std::uint64_t up = 0;
  std::uint64_t with_footprint = 0;
  for (const auto& document : run.documents) {
    up += document.up ? 1 : 0;
    with_footprint += document.footprint_ok ? 1 : 0;
  }
  boost::json::array failed;
  for (const auto& symbol : run.coins_failed) {
    failed.emplace_back(symbol);
  }
  // Counts the documents, not the moves the scan found: moves of a coin whose job failed are left
  // out. With 10 documents, 6 of them up, "down" becomes 4.
  const std::uint64_t moves = run.documents.size();
  // "finished" must stay an integer, as the store orders the runs by it and deletes the oldest
  // ones past its limit.
  const boost::json::object summary{
      {"run_id", run_id},
      {"started", started_of(run.state, run_start)},
      {"finished", run.services.limiter->time().now_ms()},
      {"params", run.params.summary_json()},
      {"from", run.period.start},
      {"to", run.period.end},
      {"history_from", run.history_from ? boost::json::value(*run.history_from) : boost::json::value(nullptr)},
      {"coins", run.universe.size()},
      {"coins_failed", std::move(failed)},
      {"moves", moves},
      {"up", up},
      {"down", moves - up},
      {"baseline", run.control_flags.size()},
      {"footprint_ok", with_footprint},
  };
  const std::string summary_text = types::write_json(summary);
  boost::json::array notes;
  // The context holds the market caps as they were when the measurement began, so the note tells
  // what the documents really had to work with.
  const bool market_caps = run.context && run.context->mcaps.is_object();
  notes.emplace_back(market_caps ? market_caps_note : no_market_caps_note);
  for (const auto note : run_notes) {
    notes.emplace_back(note);
  }
  const auto rows = build_baseline_rows(run.move_flags, run.control_flags);
  types::JsonText text;
  // The moves and the summary are nearly all of the file: room for them at once spares copying them again as
  // the text grows.
  std::size_t bytes = summary_text.size();
  for (const auto& document : run.documents) {
    bytes += document.text.size() + 1;  // and its comma
  }
  text.reserve(bytes);
  text.begin_object().key("moves").begin_array();
  for (const auto& document : run.documents) {
    text.raw(document.text);
  }
  text.end_array();
  text.key("notes").value(notes);
  text.key("patterns").value(baseline_rows_json(rows));
  text.key("run_id").str(run_id);
  // The same text goes into the run and into the summary file, so the two cannot differ.
  text.key("summary").raw(summary_text);
  text.end_object();
  return save_analyzer_run(run.services.folder, run_id, text.text(), summary_text);
}

}  // namespace

// The ticket and the services are taken by value and live in this coroutine's frame, where ctx and
// run refer to them. The workers use those references too, so both joins must be done before it
// returns.
awaitable<std::expected<void, std::string>> run_analyzer(RunTicket ticket, AnalyzerRun& state, RunServices services) {
  const Params& params = ticket.params;
  const std::int64_t run_start = services.limiter->time().now_ms();
  FetchContext ctx{.limiter = services.limiter, .run = state, .cancel = ticket.cancel,
                   .trade_budget = params.trade_budget};
  // The period is fixed from the start time once, so a long run does not shift the range between
  // its first coin and its last.
  RunState run{.ctx = ctx, .state = state, .services = services, .params = params,
               .period = run_period(run_start, params.days)};

  auto info = co_await analyzer_fetch(adapters::binance_exchange_info_url(), ctx);
  if (!info) {
    co_return std::unexpected(std::move(info.error()));
  }
  run.universe = collect_usdt_perps(*info);
  // The tickers are requested only when a minimum volume is set; otherwise the whole universe is
  // scanned.
  if (params.min_volume > 0) {
    auto tickers = co_await analyzer_fetch(adapters::binance_ticker_24h_url(false), ctx);
    if (!tickers) {
      co_return std::unexpected(std::move(tickers.error()));
    }
    QuoteVolumes volumes;
    if (const auto* list = tickers->if_array()) {
      for (const auto& ticker : *list) {
        read_quote_volumes(volumes, ticker);
      }
    }
    // A coin without a ticker is dropped like one below the minimum. With a minimum of 1000000, a
    // volume of 1000000 stays and 999999 goes.
    std::erase_if(run.universe, [&](const UniverseEntry& entry) {
      const auto found = volumes.find(entry.symbol);
      return !(found != volumes.end() && found->second >= params.min_volume);
    });
  }
  std::ranges::stable_sort(run.universe, {}, &UniverseEntry::symbol);
  state.status_scan_start(run.universe.size());

  // Each worker takes the next coin when its last one is handled; the task's strand runs one at a time.
  co_await net::join_all(workers(scans_in_flight, [&] { return scan_worker(run); }));
  if (!run.ended) {
    co_await scan_retry(run);
  }
  if (run.ended) {
    co_return std::unexpected(*run.ended);
  }
  // The scan appends moves as fetches end, so their order is set here, before the control windows
  // and the jobs are built from them.
  sort_scan_moves(run.moves);

  // Must be set before the job workers start, because they read run.context without checking it.
  run.context = run_context(run);
  std::vector<ControlWindow> controls;
  // Without a baseline the controls stay empty, no control features are collected, and the
  // summary's "baseline" is 0.
  if (params.baseline) {
    controls = pick_control_windows(run.moves, run.symbol_moves, ticket.run_id, run.period,
                                    params.max_minutes * types::minute_ms);
  }
  // The list must be complete before the workers start: they hold references to its elements
  // across their awaits, and growing it would break those.
  run.jobs = build_symbol_jobs(run.moves, controls, run.universe);
  std::uint64_t total = 0;
  for (const auto& job : run.jobs) {
    total += job.items.size();
  }
  state.status_moves_start(total);

  // Each job holds a coin's history until its windows are measured.
  co_await net::join_all(workers(jobs_in_flight, [&] { return job_worker(run); }));
  if (!run.ended) {
    co_await job_retry(run);
  }
  if (run.ended) {
    co_return std::unexpected(*run.ended);
  }
  co_return save_run(run, ticket.run_id, run_start);
}

// The ticket is passed on as a copy because finish_run needs it afterwards. Success and error both
// go through finish_run, which closes the run in the state.
awaitable<void> analyzer_task(RunTicket ticket, AnalyzerRun& state, RunServices services) {
  const auto result = co_await run_analyzer(ticket, state, std::move(services));
  state.finish_run(ticket, result);
}

}  // namespace kestrune::analyzer
