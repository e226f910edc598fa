/*
 * Starts the pack download and runs it as one spawned coroutine. bt_pack_start claims the job by
 * setting running under the progress lock, and run_pack_job then loads the lists, wraps them in a
 * read-only PackJob and runs one half after the other, each with its own workers. The claim is
 * released by JobEnd when the job's frame unwinds, and until then further starts are refused. The
 * cancel flag is a shared atomic made anew for each start, held by both the state and the job.
 */
#include "bt/pack/pack_job.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "bt/commands/start_snapshots.hpp"
#include "bt/offline.hpp"
#include "bt/pack/pack_commands.hpp"
#include "bt/pack/pack_worker.hpp"
#include "bt/state/horizon.hpp"
#include "bt/universe/majors.hpp"
#include "bt/universe/perps.hpp"
#include "bt/universe/resolve_ticker.hpp"
#include "bt/universe/small_caps.hpp"
#include "net/runtime/join_all.hpp"
#include "net/runtime/task.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt {
namespace {

// The job's end, run by the frame's unwinding whatever way the job leaves: a return, an exception or an abort.
class JobEnd {
public:
  explicit JobEnd(AppState& state) : state_(state) {}
  // A copy would clear running and send the last event a second time.
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;
  ~JobEnd() {
    // Held until the event is out, so a new start cannot install its own progress between the
    // clearing and the sending.
    const std::lock_guard lock(state_.pack_progress_mutex);
    state_.pack_progress.running = false;
    // Without a preparation error, last_error keeps what the workers left there.
    if (error) {
      state_.pack_progress.last_error = std::move(*error);
    }
    state_.emit_pack_progress("bt-pack-progress", state_.pack_progress);
  }

  std::optional<std::string> error;

private:
  // Stays valid because a coroutine's locals are destroyed before its parameters, and the job's
  // state parameter shares ownership.
  AppState& state_;
};

boost::asio::awaitable<std::expected<PackLists, std::string>> load_lists(AppState& state, const PackStartArgs& args) {
  auto majors = co_await load_majors(state.binance, *state.db, *state.clock);
  if (!majors) {
    co_return std::unexpected(std::move(majors.error()));
  }
  auto perps = co_await load_perps(state.binance, *state.db, *state.clock);
  if (!perps) {
    co_return std::unexpected(std::move(perps.error()));
  }
  PackLists lists;
  for (const auto& major : majors->majors) {
    // A major without a matching perp is left out, so this list can be shorter than the universe.
    if (auto perp = resolve_ticker(*perps, major.symbol)) {
      lists.major_perps.push_back(std::move(*perp));
    }
  }
  // A job for majors alone skips this download, and a failure of it cannot end such a job.
  if (args.shitcoins > 0) {
    auto coins = co_await load_shitcoins(state.binance, state.bitunix, *state.db, *state.clock);
    if (!coins) {
      co_return std::unexpected(std::move(coins.error()));
    }
    lists.coins = std::move(*coins);
  }
  if (!args.required.empty()) {
    auto ranges = state.db->step([&](db::Connection& conn) { return recorded_ranges(conn, args.required); });
    if (!ranges) {
      co_return std::unexpected(std::move(ranges.error()));
    }
    lists.ranges = std::move(*ranges);
  }
  co_return lists;
}

boost::asio::awaitable<void> run_half(std::shared_ptr<const PackJob> job, std::string mode, std::uint64_t target) {
  // One tally for all workers of the half, so they fill the target together. Each half gets a new
  // one: failures among the majors do not use up the small caps' bounds.
  auto half = std::make_shared<PackHalf>(std::move(mode), target);
  std::vector<boost::asio::awaitable<bool>> workers;
  for (int worker = 0; worker < pack_workers_per_half; ++worker) {
    // The call only builds the awaitable; no worker runs before join_all awaits them.
    workers.push_back(pack_case_worker(job, half));
  }
  (void)co_await net::join_all(std::move(workers));  // a worker that threw is dropped; the others ran to their end
}

}  // namespace

std::expected<PackStatus, std::string> bt_pack_start(const boost::asio::any_io_executor& executor,
                                                     std::shared_ptr<AppState> state, PackStartArgs args) {
  std::shared_ptr<std::atomic<bool>> cancel;
  {
    // The test of running and its setting share one lock, so of two simultaneous starts one is
    // refused. The block must end before bt_pack_status, which takes the same mutex after the
    // connection.
    const std::lock_guard progress_lock(state->pack_progress_mutex);
    if (state->pack_progress.running) {
      return std::unexpected(std::string("A pack download is already running"));
    }
    if (offline()) {
      return std::unexpected(std::string("Offline mode is on: turn it off to download a pack"));
    }
    // A new flag rather than a reset one: whoever still holds an earlier job's flag cannot stop
    // this job with it.
    cancel = std::make_shared<std::atomic<bool>>(false);
    {
      const std::lock_guard cancel_lock(state->pack_cancel_mutex);
      state->pack_cancel = cancel;
    }
    // Replaces the whole state at once, which also drops the failures and last error of the
    // previous run.
    state->pack_progress = PackProgress{.running = true,
                                        .majors = {.target = args.majors, .downloaded = 0},
                                        .shitcoins = {.target = args.shitcoins, .downloaded = 0},
                                        .failures = 0,
                                        .last_error = std::nullopt};
  }
  // The state is copied, not moved, because the next line still reads it; the job's copy keeps it
  // alive after the caller is gone.
  net::spawn(executor, run_pack_job(state, std::move(cancel), std::move(args)));
  return bt_pack_status(*state);
}

boost::asio::awaitable<void> run_pack_job(std::shared_ptr<AppState> state, std::shared_ptr<std::atomic<bool>> cancel,
                                          PackStartArgs args) {
  // Declared first, so each exit below passes through it and it is destroyed after the other
  // locals.
  JobEnd end(*state);
  // Horizon and clock are read once, so every pick of the job is measured against the same values
  // even if the setting changes meanwhile.
  const auto horizon_ms = state->db->step([](db::Connection& conn) { return horizon_days(conn); }) * types::day_ms;
  const auto now_ms = state->clock->now_ms();
  auto lists = co_await load_lists(*state, args);
  if (!lists) {
    end.error = std::move(lists.error());
    co_return;
  }
  // Makes a CoinGecko failure fatal to a small-cap case in ingest_pack_case.
  const bool has_mcap = std::ranges::find(args.required, "mcap") != args.required.end();
  auto shared_lists = std::make_shared<const PackLists>(std::move(*lists));
  const auto job = std::make_shared<const PackJob>(PackJob{.state = state,
                                                           .cancel = cancel,
                                                           .lists = std::move(shared_lists),
                                                           .required = args.required,
                                                           .now_ms = now_ms,
                                                           .horizon_ms = horizon_ms,
                                                           .min_volume = args.min_volume,
                                                           .has_mcap = has_mcap});
  if (args.majors > 0) {
    co_await run_half(job, "majors", args.majors);
  }
  // Cancelling during the majors lets their workers finish the case in hand; the small caps then
  // do not begin.
  if (args.shitcoins > 0 && !cancel->load()) {
    co_await run_half(job, "shitcoins", args.shitcoins);
  }
}

}  // namespace kestrune::bt
