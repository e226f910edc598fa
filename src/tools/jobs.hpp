// The registry of tool jobs: it creates each job with its id, starts its body in the user lane with a
// supervisor that turns the body's end into the job's, looks jobs up, cancels them and forgets ended ones
// after the keep time or when more than 20 are known. One exists for the life of the process; every body's
// request goes through its one cached fetcher. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "tools/cached_fetcher.hpp"
#include "tools/job.hpp"
#include "tools/scan_request.hpp"

namespace kestrune::tools {

// A body returns true when it could not load its symbol list.
using ScanBody = boost::asio::awaitable<bool> (*)(ScanRequest, std::shared_ptr<Job>, std::shared_ptr<CachedFetcher>);
using AnalysisBody = boost::asio::awaitable<bool> (*)(std::vector<std::string>, std::shared_ptr<Job>,
                                                      std::shared_ptr<CachedFetcher>);

inline constexpr auto job_keep_time = std::chrono::seconds(1800);
// Ended jobs beyond this many are forgotten oldest first.
inline constexpr std::size_t max_kept_jobs = 20;

inline constexpr std::string_view symbol_list_failure_text =
    "Could not load the Binance symbol list (offline or rate limited — try again in a minute).";

struct JobsSetup {
  boost::asio::any_io_executor executor;  // the runtime's; bodies and supervisors run on it
  std::shared_ptr<FetchSource> source;    // the guarded fetch in the caller's lane
  JobEvents events;
  net::Duration keep = job_keep_time;
  const types::Clock* wall = &types::system_clock();  // outlives the registry
  ScanBody scan = nullptr;          // none: the market scan
  AnalysisBody analysis = nullptr;  // none: the coin analysis
};

class Jobs {
public:
  // Its name as command state.
  static constexpr std::string_view state_name = "jobs";
  static std::shared_ptr<Jobs> create(JobsSetup setup);

  struct ScanStart {
    std::string id;
    bool already_running = false;
  };
  // Joins the scan that is queued or running, else starts one.
  ScanStart start_scan(ScanRequest request);
  // Any number of analyses run at once, beside a scan.
  std::string start_analysis(std::vector<std::string> tickers);
  // After pruning; none for an id never created or forgotten.
  std::shared_ptr<Job> get(std::string_view id);
  // The job's state after the request; none when no job has the id. An ended job is left unchanged.
  std::optional<JobState> cancel(std::string_view id);

private:
  explicit Jobs(JobsSetup setup);

  std::shared_ptr<Job> create_job(JobKind kind, boost::json::value params);
  void prune_locked();

  const JobsSetup setup_;
  const std::shared_ptr<CachedFetcher> fetcher_;
  std::atomic<std::uint64_t> next_id_{1};
  std::mutex start_mutex_;  // taken before list_mutex_
  std::mutex list_mutex_;   // taken before any job's own lock
  std::vector<std::shared_ptr<Job>> list_;
};

}  // namespace kestrune::tools
