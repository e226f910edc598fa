/*
 * Keeps the list of jobs and runs each body beside a supervisor coroutine. A start creates and
 * lists the job under the list lock, then, with the lock released, spawns the body, marks the job
 * running and spawns the supervisor, which records how the body ended. Pruning happens while
 * creating and looking up jobs, so it needs no timer.
 */
#include "tools/jobs.hpp"

#include <fmt/format.h>

#include "limits/lane.hpp"
#include "net/runtime/task.hpp"
#include "tools/analysis_job.hpp"
#include "tools/scan.hpp"

namespace kestrune::tools {
namespace {

// Waits for the body and ends the job by its outcome; a cancel has already ended it.
boost::asio::awaitable<void> supervise(std::shared_ptr<Job> job, net::JoinHandle<bool> body) {
  const auto outcome = co_await body.join();
  if (outcome) {
    if (*outcome) {
      job->finish(JobState::error, std::string(symbol_list_failure_text));
    } else {
      job->finish(JobState::done, std::nullopt);
    }
  } else if (!job->cancel_requested()) {
    // No outcome and no cancel means the body failed. Without this end the job would stay running,
    // would never be pruned, and a scan would be joined by every later start.
    job->finish(JobState::error, std::string("internal error"));
  }
}

// Starts the body in the user lane, then marks the job running; a job cancelled before that stops its body.
void launch(const boost::asio::any_io_executor& executor, const std::shared_ptr<Job>& job,
            boost::asio::awaitable<bool> body, std::optional<std::uint64_t> total) {
  auto handle = net::spawn(executor, limits::Lane::scope(limits::Lane::user, std::move(body)));
  if (!job->mark_running(handle.abort_handle(), total)) {
    handle.abort();
  }
  // Spawned after mark_running, so even for a body that returns at once the supervisor cannot end
  // the job while it is still queued.
  net::spawn(executor, supervise(job, std::move(handle)));
}

}  // namespace

std::shared_ptr<Jobs> Jobs::create(JobsSetup setup) {
  return std::shared_ptr<Jobs>(new Jobs(std::move(setup)));
}

Jobs::Jobs(JobsSetup setup)
    : setup_(std::move(setup)), fetcher_(CachedFetcher::create(setup_.source, *setup_.wall)) {}

// Call with list_mutex_ held. Both kinds share one counter, so a scan "s_1" may be followed by an
// analysis "a_2". Pruning follows the append, so the limit counts the new job too.
std::shared_ptr<Job> Jobs::create_job(JobKind kind, boost::json::value params) {
  const auto number = next_id_.fetch_add(1);
  auto job = std::make_shared<Job>(fmt::format("{}_{}", kind == JobKind::scan ? "s" : "a", number), kind,
                                   std::move(params), setup_.events,
                                   JobClocks{.wall = setup_.wall, .steady = setup_.executor});
  list_.push_back(job);
  prune_locked();
  return job;
}

Jobs::ScanStart Jobs::start_scan(ScanRequest request) {
  std::shared_ptr<Job> job;
  {
    const std::lock_guard start(start_mutex_);
    const std::lock_guard list(list_mutex_);
    // The list stays locked from this search to the creation below, so two callers at once cannot
    // both find no scan and start two.
    for (const auto& known : list_) {
      const auto state = known->state();
      if (known->kind() == JobKind::scan && (state == JobState::queued || state == JobState::running)) {
        // The caller's own modes and volume are dropped; it follows the scan as that was first
        // requested.
        return {known->id(), true};
      }
    }
    job = create_job(JobKind::scan, scan_params_json(request));
  }
  const auto body = setup_.scan != nullptr ? setup_.scan : &run_scan;
  launch(setup_.executor, job, body(std::move(request), job, fetcher_), std::nullopt);
  return {job->id(), false};
}

std::string Jobs::start_analysis(std::vector<std::string> tickers) {
  boost::json::array listed;
  for (const auto& ticker : tickers) {
    listed.emplace_back(ticker);
  }
  boost::json::object params{{"tickers", std::move(listed)},
                             {"resolve", "strict"},
                             {"include_tradfi", false},
                             {"detail", "full"},
                             {"priority", "user"}};
  std::shared_ptr<Job> job;
  {
    const std::lock_guard list(list_mutex_);
    job = create_job(JobKind::analysis, std::move(params));
  }
  // Taken before the tickers are moved into the body.
  const auto count = tickers.size();
  const auto body = setup_.analysis != nullptr ? setup_.analysis : &run_analysis;
  launch(setup_.executor, job, body(std::move(tickers), job, fetcher_), count);
  return job->id();
}

std::shared_ptr<Job> Jobs::get(std::string_view id) {
  const std::lock_guard list(list_mutex_);
  prune_locked();
  for (const auto& job : list_) {
    if (job->id() == id) {
      return job;
    }
  }
  return nullptr;
}

std::optional<JobState> Jobs::cancel(std::string_view id) {
  const auto job = get(id);
  if (!job) {
    return std::nullopt;
  }
  // The list lock is already released, and the shared pointer keeps the job alive if it is pruned
  // meanwhile.
  return job->cancel();
}

// Call with list_mutex_ held. Age goes first, then the count.
void Jobs::prune_locked() {
  const auto now = net::now(setup_.executor);
  std::erase_if(list_, [&](const std::shared_ptr<Job>& job) {
    const auto ended = job->finished_instant();
    return ended && now - *ended >= setup_.keep;
  });
  while (list_.size() > max_kept_jobs) {
    // The list is in creation order, so this finds the ended job created earliest, not the one
    // that ended first. When none has ended, the list stays above the limit.
    const auto oldest_ended =
        std::ranges::find_if(list_, [](const std::shared_ptr<Job>& job) { return job->finished_instant().has_value(); });
    if (oldest_ended == list_.end()) {
      return;
    }
    list_.erase(oldest_ended);
  }
}

}  // namespace kestrune::tools
