// One tool job: its identity and params, the state its body reports into (progress, scan rows or analysis
// items, its end), the JSON forms clients read, the "job" event of every change and the change notifier that
// waiting clients sleep on. Any thread: every change happens under the job's lock, and events are sent after
// it is released.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "net/runtime/clock.hpp"
#include "net/runtime/task.hpp"
#include "net/runtime/watch.hpp"
#include "tools/scan_row.hpp"
#include "types/clock.hpp"

namespace kestrune::tools {

enum class JobKind : std::uint8_t { scan, analysis };
enum class JobState : std::uint8_t { queued, running, done, cancelled, error };

std::string_view job_kind_name(JobKind kind);
std::string_view job_state_name(JobState state);
// Done, cancelled and error.
bool job_has_ended(JobState state);

// The process's event road: an event name and its payload.
using JobEvents = std::function<void(std::string event, boost::json::value payload)>;

// What a job reads its times from: the wall clock for the times it shows, the clock of the runtime's
// executor for the keep time and the event throttle.
struct JobClocks {
  const types::Clock* wall = &types::system_clock();
  boost::asio::any_io_executor steady;
};

class Job {
public:
  Job(std::string id, JobKind kind, boost::json::value params, JobEvents events, JobClocks clocks);
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  const std::string& id() const { return id_; }
  JobKind kind() const { return kind_; }

  JobState state() const;
  std::uint64_t version() const;
  // When the job ended on the steady clock; none while it runs.
  std::optional<net::SteadyTime> finished_instant() const;
  // Wakes at every version change after the subscription.
  net::WatchReceiver<std::uint64_t> subscribe() const { return changes_.subscribe(); }

  // Queued to running, keeping `body` to stop it by (and, with a count, the total); false, and nothing
  // changes, when the job is no longer queued: a cancel that came first stays.
  bool mark_running(net::AbortHandle body, std::optional<std::uint64_t> total);
  // The first end counts; a later one changes nothing and answers false. Done sets done to a known total.
  bool finish(JobState state, std::optional<std::string> error);
  // Stops the body of a job that has not ended and ends it cancelled; the state after the request.
  JobState cancel();
  // A body stopped after this was stopped by a cancel, not by a fault of its own.
  bool cancel_requested() const;

  // The analysis body's reports: the ticker in hand (stored upper-cased) and its finished item.
  void set_current(std::string_view item, std::uint64_t done);
  void push_result(boost::json::value item, std::uint64_t index);

  // The scan body's reports: the symbols to check, and how many listed ones the volume filter left out.
  void set_total(std::uint64_t total, std::uint64_t below_filter);
  // Dropped once the job has ended; a row is stored, a symbol without one only counted.
  void on_row(std::uint64_t done, std::uint64_t total, std::int64_t key, std::optional<ScanRow> row);
  void set_waiting(bool waiting);
  void on_cached();

  // {"error", "finished_at", "job_id", "kind", "params", "progress", "results", "started_at", "state", "version"}.
  boost::json::object status_json() const;

private:
  enum class Send { always, throttled };

  boost::json::object progress_locked() const;
  // The "job" event's payload: {"error", "found", "job_id", "kind", "progress", "state", "version"}.
  boost::json::object event_locked() const;
  void changed_locked();
  // Releases `lock`, then sends; a throttled event within 200 ms of the last one is not sent.
  void send_event(std::unique_lock<std::mutex>& lock, Send send);

  const std::string id_;
  const JobKind kind_;
  const boost::json::value params_;
  const double started_at_;
  const JobEvents events_;
  const JobClocks clocks_;
  net::WatchSender<std::uint64_t> changes_{0};

  mutable std::mutex mutex_;
  JobState state_ = JobState::queued;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t cached_ = 0;
  std::uint64_t below_filter_ = 0;
  bool waiting_ = false;
  std::optional<std::string> current_;
  std::optional<std::string> error_;
  std::optional<double> finished_at_;
  std::optional<net::SteadyTime> finished_instant_;
  net::SteadyTime last_event_;
  std::uint64_t version_ = 0;
  std::vector<ScanEntry> scan_entries_;
  boost::json::array results_;
  std::optional<net::AbortHandle> body_;
  bool cancel_requested_ = false;
};

}  // namespace kestrune::tools
