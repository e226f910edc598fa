/*
 * Holds the status of one run at a time behind a mutex and reports its progress as events. start
 * installs a status and a cancel flag and hands the flag to the run in its ticket. The run then
 * reports through the status methods, which go through change, and finish_run records the end.
 * Cancelling only raises the flag: the state changes when the run itself finishes.
 */
#include "analyzer/analyzer_run.hpp"

#include <fmt/format.h>

#include "log/log.hpp"

namespace kestrune::analyzer {
namespace {

constexpr std::int64_t ms_per_second = 1000;

}  // namespace

boost::json::object StartAnswer::to_json() const {
  return boost::json::object{{"run_id", run_id}, {"already_running", already_running}};
}

AnalyzerRun::AnalyzerRun(Emit emit, const types::Clock& clock) : emit_(std::move(emit)), clock_(clock) {}

std::expected<StartAnswer, std::string> AnalyzerRun::start(const Params& params,
                                                           const std::function<void(RunTicket)>& launch) {
  auto valid = params.validate();
  if (!valid) {
    return std::unexpected(std::move(valid.error()));
  }
  RunTicket ticket;
  {
    std::lock_guard lock(mutex_);
    // A cancelled run still counts as running until status_finish replaces its state, so a start
    // in between gets the old run's id.
    if (status_ && status_->state == "running") {
      return StartAnswer{.run_id = status_->run_id, .already_running = true};
    }
    const std::int64_t now = clock_.now_ms();
    RunStatus fresh;
    // Whole seconds name the run: a clock of 5250 ms gives "m5".
    fresh.run_id = fmt::format("m{}", now / ms_per_second);
    fresh.started = now;
    // Must come before the ticket below, which moves the validated settings away.
    fresh.params = valid->summary_json();
    status_ = std::move(fresh);
    // A new flag rather than a reset one, since the previous run's ticket may still share the old
    // flag.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    ticket = RunTicket{.run_id = status_->run_id, .params = std::move(*valid), .cancel = cancel_};
  }
  // Copies the id first, because the launch takes the ticket by move.
  StartAnswer answer{.run_id = ticket.run_id, .already_running = false};
  launch(std::move(ticket));
  return answer;
}

// Works before any start too, as the flag exists from construction; no event is sent.
boost::json::value AnalyzerRun::cancel() {
  std::lock_guard lock(mutex_);
  cancel_->store(true);
  return status_ ? boost::json::value(status_->to_json()) : boost::json::value(nullptr);
}

boost::json::value AnalyzerRun::status() const {
  std::lock_guard lock(mutex_);
  return status_ ? boost::json::value(status_->to_json()) : boost::json::value(nullptr);
}

// The payload is built under the lock, so it shows exactly the state this change left. The mutex
// is not recursive: apply must not call back into this object, while the emitter may.
void AnalyzerRun::change(const std::function<void(RunStatus&)>& apply) {
  boost::json::object payload;
  {
    std::lock_guard lock(mutex_);
    if (!status_) {
      return;
    }
    apply(*status_);
    payload = status_->to_json();
  }
  emit_(std::string(analyzer_event), std::move(payload));
}

void AnalyzerRun::status_scan_start(std::uint64_t total) {
  change([&](RunStatus& status) {
    status.phase = "scan";
    // The count restarts for the phase; the current symbol and the moves found keep their values.
    status.done = 0;
    status.total = total;
  });
}

void AnalyzerRun::status_scan_progress(std::uint64_t done, const std::string& symbol, std::uint64_t moves_found) {
  change([&](RunStatus& status) {
    status.done = done;
    status.current = symbol;
    status.moves_found = moves_found;
  });
}

void AnalyzerRun::status_moves_found(std::uint64_t moves_found) {
  change([&](RunStatus& status) { status.moves_found = moves_found; });
}

void AnalyzerRun::status_moves_start(std::uint64_t total) {
  change([&](RunStatus& status) {
    status.phase = "moves";
    status.done = 0;
    status.total = total;
  });
}

void AnalyzerRun::status_move_progress(std::uint64_t done, const std::string& symbol) {
  change([&](RunStatus& status) {
    status.done = done;
    status.current = symbol;
  });
}

void AnalyzerRun::status_retry(const std::string& symbol) {
  change([&](RunStatus& status) { status.current = fmt::format("{} (again)", symbol); });
}

void AnalyzerRun::status_done_count(std::uint64_t done) {
  change([&](RunStatus& status) { status.done = done; });
}

// Success wins over a late cancel: a run that completed is "done" even with its flag set. On a
// failure the phase stays where the run stopped.
void AnalyzerRun::status_finish(const std::expected<void, std::string>& result, bool cancelled) {
  const std::int64_t now = clock_.now_ms();
  change([&](RunStatus& status) {
    status.finished = now;
    status.waiting = false;
    if (result) {
      status.state = "done";
      status.phase = "done";
      return;
    }
    status.state = cancelled ? "cancelled" : "error";
    status.error = result.error();
  });
}

void AnalyzerRun::status_waiting() {
  change([](RunStatus& status) { status.waiting = true; });
}

void AnalyzerRun::status_resumed() {
  change([](RunStatus& status) { status.waiting = false; });
}

void AnalyzerRun::finish_run(const RunTicket& ticket, const std::expected<void, std::string>& result) {
  // Reads the flag from the ticket, which belongs to this run whatever the current slot holds.
  status_finish(result, ticket.cancel->load());
  if (!result) {
    log::warn(analyzer_target, "analyzer {}: {}", ticket.run_id, result.error());
  }
}

}  // namespace kestrune::analyzer
