// The start-up catch-up gate: holds every backfill job back until the front end has said which symbol it
// shows (3 s after the first view) or the hub's 20 s fallback, then hands them to the backfill queue in one
// go, the viewed symbols' jobs first. Afterwards jobs pass straight through. Shared by handle; any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/runtime/channel.hpp"
#include "net/runtime/task.hpp"
#include "net/runtime/watch.hpp"
#include "streams/backfill_job.hpp"
#include "streams/view_table.hpp"
#include "types/view_sub.hpp"

namespace kestrune::streams {

inline constexpr std::string_view gate_target = "kbw_lib::reliability::gate";

class CatchupGate : public std::enable_shared_from_this<CatchupGate> {
public:
  // The delayed release runs as a task on `executor`.
  CatchupGate(net::UnboundedSender<BackfillJob> queue, boost::asio::any_io_executor executor);
  CatchupGate(const CatchupGate&) = delete;
  CatchupGate& operator=(const CatchupGate&) = delete;

  // Held before the release, sent to the backfill queue after it (dropped when the queue is closed).
  void enqueue_backfill(BackfillJob job);
  void add_priority(const std::string& symbol);
  // Once only: sends the held jobs, viewed symbols first, and logs how many.
  void release();
  bool released() const { return released_.load(std::memory_order_acquire); }
  // Completes once the gate is released (at once when it already is). Cancel-safe.
  boost::asio::awaitable<void> wait_released() const;

  // Starts the delayed release (3 s) unless it was started before or the gate is released.
  void release_later();
  // Aborts the delayed release if it is still waiting and waits for it to end; none starts afterwards.
  boost::asio::awaitable<void> stop();

  // The jobs held so far, in arrival order.
  std::vector<BackfillJob> held_jobs() const;

private:
  static boost::asio::awaitable<void> release_after_delay(std::shared_ptr<CatchupGate> gate);

  net::UnboundedSender<BackfillJob> queue_;
  boost::asio::any_io_executor executor_;
  mutable std::mutex queue_mutex_;  // serialises enqueue and release, so no job slips in between
  std::vector<BackfillJob> queued_;
  std::mutex priority_mutex_;
  std::unordered_set<std::string> priority_;
  std::atomic<bool> released_{false};
  std::atomic<bool> release_scheduled_{false};
  net::WatchSender<bool> release_signal_{false};
  std::mutex task_mutex_;
  std::optional<net::JoinHandle<void>> delayed_;
  bool stopped_ = false;
};

// The body of set_view: a view replaces the client's view, adds its symbol to the gate's priority set and,
// before the release, starts the delayed release once; none removes the client's view. The priority set
// never shrinks.
void set_view(CatchupGate& gate, ViewTable& views, const std::string& client, std::optional<types::ViewSub> view);

}  // namespace kestrune::streams
