// The analyzer's one run at a time: the status of the current or last run, the cancel flag of the current one,
// and the status changes a run reports, each pushed to the page as an "analyzer" event with the whole status.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "analyzer/params.hpp"
#include "analyzer/run_status.hpp"
#include "types/clock.hpp"

namespace kestrune::analyzer {

inline constexpr std::string_view analyzer_target = "kbw_lib::analyzer";
inline constexpr std::string_view analyzer_event = "analyzer";

// Set by a cancel; the run reads it without a lock.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
// An event name and its payload, to the page and every remote client; callable from any thread.
using Emit = std::function<void(std::string event, boost::json::value payload)>;

// What a start hands the run task it launches.
struct RunTicket {
  std::string run_id;
  Params params;  // validated
  CancelFlag cancel;
};

struct StartAnswer {
  std::string run_id;
  bool already_running = false;
  boost::json::object to_json() const;
  bool operator==(const StartAnswer&) const = default;
};

class AnalyzerRun {
public:
  // The clock must outlive the state; the emitter is called after the lock is released.
  AnalyzerRun(Emit emit, const types::Clock& clock);

  AnalyzerRun(const AnalyzerRun&) = delete;
  AnalyzerRun& operator=(const AnalyzerRun&) = delete;

  // Validates the settings (a failure is answered unchanged, even during a run); answers the running run's id
  // while one runs; else installs a fresh status and cancel flag together and calls `launch` with the new run,
  // outside the lock. No event is sent by a start.
  std::expected<StartAnswer, std::string> start(const Params& params, const std::function<void(RunTicket)>& launch);
  // Sets the current cancel flag; answers the status.
  boost::json::value cancel();
  // The status JSON, or null before the first start.
  boost::json::value status() const;

  void status_scan_start(std::uint64_t total);
  void status_scan_progress(std::uint64_t done, const std::string& symbol, std::uint64_t moves_found);
  void status_moves_found(std::uint64_t moves_found);
  void status_moves_start(std::uint64_t total);
  void status_move_progress(std::uint64_t done, const std::string& symbol);
  void status_retry(const std::string& symbol);
  void status_done_count(std::uint64_t done);
  void status_finish(const std::expected<void, std::string>& result, bool cancelled);
  void status_waiting();
  void status_resumed();

  // The end of a run task: the finish with the run's cancel flag, and the warning "analyzer {}: {}" on an error.
  void finish_run(const RunTicket& ticket, const std::expected<void, std::string>& result);

private:
  // Applies the change and emits the status it left; nothing without a status.
  void change(const std::function<void(RunStatus&)>& apply);

  const Emit emit_;
  const types::Clock& clock_;
  // One lock for both slots, so a start's new flag is in place before its status can be seen and cancelled.
  mutable std::mutex mutex_;
  std::optional<RunStatus> status_;
  CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kestrune::analyzer
