/*
 * Holds the state of one scan or analysis behind a mutex and reports its steps through an event
 * callback. The setters lock, change fields and end in send_event, which builds the payload under
 * the lock and releases it before the callback runs. Changes of state or results also pass through
 * changed_locked, which raises the version; mere progress does not. A job leaves the queued state
 * once, and its first end state is final.
 */
#include "tools/job.hpp"

#include <chrono>
#include <utility>

#include "types/unicode_case.hpp"

namespace kestrune::tools {
namespace {

// Frequent reports (a symbol without a row, a cache hit) reach the page at most this often per job.
constexpr auto event_throttle = std::chrono::milliseconds(200);

double seconds_of(std::int64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}

boost::json::value optional_text(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

}  // namespace

std::string_view job_kind_name(JobKind kind) {
  return kind == JobKind::scan ? "scan" : "analysis";
}

std::string_view job_state_name(JobState state) {
  switch (state) {
    case JobState::queued:
      return "queued";
    case JobState::running:
      return "running";
    case JobState::done:
      return "done";
    case JobState::cancelled:
      return "cancelled";
    case JobState::error:
      return "error";
  }
  return "error";
}

bool job_has_ended(JobState state) {
  return state == JobState::done || state == JobState::cancelled || state == JobState::error;
}

// Members are initialised in their declared order: started_at_ reads the parameter and so must
// come before clocks_ takes it over, while last_event_ reads clocks_ and must come after. Setting
// last_event_ one throttle span back lets the first throttled event go out at once.
Job::Job(std::string id, JobKind kind, boost::json::value params, JobEvents events, JobClocks clocks)
    : id_(std::move(id)),
      kind_(kind),
      params_(std::move(params)),
      started_at_(seconds_of(clocks.wall->now_ms())),
      events_(std::move(events)),
      clocks_(std::move(clocks)),
      last_event_(net::now(clocks_.steady) - event_throttle) {}

JobState Job::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

std::uint64_t Job::version() const {
  const std::lock_guard lock(mutex_);
  return version_;
}

std::optional<net::SteadyTime> Job::finished_instant() const {
  const std::lock_guard lock(mutex_);
  return finished_instant_;
}

// Returns false when the job has already started or was cancelled while queued; the abort handle
// is then not kept.
bool Job::mark_running(net::AbortHandle body, std::optional<std::uint64_t> total) {
  std::unique_lock lock(mutex_);
  if (state_ != JobState::queued) {
    return false;
  }
  state_ = JobState::running;
  if (total) {
    total_ = *total;
  }
  body_ = std::move(body);
  changed_locked();
  send_event(lock, Send::always);
  return true;
}

bool Job::finish(JobState state, std::optional<std::string> error) {
  std::unique_lock lock(mutex_);
  // The first end wins: a body that reports done after a cancellation gets false and changes
  // nothing.
  if (job_has_ended(state_)) {
    return false;
  }
  state_ = state;
  error_ = std::move(error);
  current_.reset();
  waiting_ = false;
  finished_at_ = seconds_of(clocks_.wall->now_ms());
  finished_instant_ = net::now(clocks_.steady);
  body_.reset();
  // A finished job shows full progress even if its last step was not reported. A total of 0 leaves
  // the count as it stands.
  if (state == JobState::done && total_ != 0) {
    done_ = total_;
  }
  changed_locked();
  send_event(lock, Send::always);
  return true;
}

JobState Job::cancel() {
  {
    const std::lock_guard lock(mutex_);
    if (job_has_ended(state_)) {
      return state_;
    }
    // A queued job has no body to abort, so for it the request and the end state below are all
    // that happens.
    cancel_requested_ = true;
    if (body_) {
      body_->abort();
    }
  }
  // finish takes the same mutex, so the block above must have released it. The body may end in
  // between, so the state is read again and can come back as done.
  finish(JobState::cancelled, std::nullopt);
  return state();
}

bool Job::cancel_requested() const {
  const std::lock_guard lock(mutex_);
  return cancel_requested_;
}

void Job::set_current(std::string_view item, std::uint64_t done) {
  std::unique_lock lock(mutex_);
  current_ = types::unicode_upper(item);
  done_ = done;
  send_event(lock, Send::always);
}

void Job::push_result(boost::json::value item, std::uint64_t index) {
  std::unique_lock lock(mutex_);
  results_.push_back(std::move(item));
  // The index counts from zero: item 0 makes one done.
  done_ = index + 1;
  changed_locked();
  send_event(lock, Send::always);
}

void Job::set_total(std::uint64_t total, std::uint64_t below_filter) {
  std::unique_lock lock(mutex_);
  total_ = total;
  below_filter_ = below_filter;
  send_event(lock, Send::always);
}

void Job::on_row(std::uint64_t done, std::uint64_t total, std::int64_t key, std::optional<ScanRow> row) {
  std::unique_lock lock(mutex_);
  // A row that arrives after the end is dropped, so the results stay as they were when the job
  // ended.
  if (job_has_ended(state_)) {
    return;
  }
  done_ = done;
  total_ = total;
  if (!row) {
    // Progress lost to the throttle is not lost for good, since the next event carries the current
    // counts.
    send_event(lock, Send::throttled);
    return;
  }
  scan_entries_.push_back({key, std::move(*row)});
  changed_locked();
  send_event(lock, Send::always);
}

void Job::set_waiting(bool waiting) {
  std::unique_lock lock(mutex_);
  waiting_ = waiting;
  send_event(lock, Send::always);
}

void Job::on_cached() {
  std::unique_lock lock(mutex_);
  ++cached_;
  send_event(lock, Send::throttled);
}

// The caller must hold mutex_, as for the other methods ending in _locked; taking it here again
// would deadlock.
boost::json::object Job::progress_locked() const {
  boost::json::object progress{{"done", done_}, {"total", total_}};
  if (current_) {
    progress["current"] = *current_;
  }
  if (waiting_) {
    progress["waiting"] = true;
  }
  if (kind_ == JobKind::scan) {
    progress["cached"] = cached_;
    progress["below_filter"] = below_filter_;
  }
  return progress;
}

boost::json::object Job::status_json() const {
  const std::lock_guard lock(mutex_);
  boost::json::object status{
      {"job_id", id_},
      {"kind", job_kind_name(kind_)},
      {"state", job_state_name(state_)},
      {"progress", progress_locked()},
      {"params", params_},
      {"started_at", started_at_},
      {"finished_at", finished_at_ ? boost::json::value(*finished_at_) : boost::json::value(nullptr)},
      {"error", optional_text(error_)},
      {"version", version_},
  };
  // Moved in: an initializer list (or a conditional with the const items) would copy the rows once more.
  if (kind_ == JobKind::scan) {
    status.emplace("results", ordered_scan_rows(scan_entries_));
  } else {
    status.emplace("results", results_);
  }
  return status;
}

boost::json::object Job::event_locked() const {
  // Events carry only the number of results, while status_json carries the results themselves.
  const auto found = kind_ == JobKind::scan ? scan_entries_.size() : results_.size();
  return {
      {"job_id", id_},
      {"kind", job_kind_name(kind_)},
      {"state", job_state_name(state_)},
      {"progress", progress_locked()},
      {"found", found},
      {"error", optional_text(error_)},
      {"version", version_},
  };
}

// Sending under the lock keeps the versions in rising order for the listeners.
void Job::changed_locked() {
  ++version_;
  changes_.send(version_);
}

// The caller's lock is released when the event goes out but is still held when it is throttled, so
// callers must not touch guarded fields afterwards. Two throttled calls 50 ms apart send one
// event; an unthrottled one always goes out and restarts the 200 ms span.
void Job::send_event(std::unique_lock<std::mutex>& lock, Send send) {
  const auto now = net::now(clocks_.steady);
  if (send == Send::throttled && now - last_event_ < event_throttle) {
    return;
  }
  last_event_ = now;
  auto payload = event_locked();
  // The callback runs without the lock, so it can call back into the job without a deadlock.
  lock.unlock();
  if (events_) {
    events_("job", std::move(payload));
  }
}

}  // namespace kestrune::tools
