/*
 * Buffers backfill jobs until a single release, then forwards them. The first view goes through
 * set_view, which notes its symbol and schedules the delayed release; release itself reorders and
 * sends the buffer and wakes whoever awaits wait_released. Three mutexes guard the buffer, the
 * priority symbols and the delayed task separately.
 */
#include "streams/catchup_gate.hpp"

#include <algorithm>
#include <chrono>

#include "log/log.hpp"
#include "net/runtime/clock.hpp"

namespace kestrune::streams {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The view arrives with the front end's first paint; the burst waits a little longer for its own requests.
constexpr auto release_delay = 3s;

}  // namespace

CatchupGate::CatchupGate(net::UnboundedSender<BackfillJob> queue, asio::any_io_executor executor)
    : queue_(std::move(queue)), executor_(std::move(executor)) {}

void CatchupGate::enqueue_backfill(BackfillJob job) {
  std::lock_guard lock(queue_mutex_);
  if (released()) {
    queue_.send(std::move(job));
    return;
  }
  queued_.push_back(std::move(job));
}

void CatchupGate::add_priority(const std::string& symbol) {
  std::lock_guard lock(priority_mutex_);
  priority_.insert(symbol);
}

void CatchupGate::release() {
  std::lock_guard lock(queue_mutex_);
  // The flag flips under queue_mutex_, which is kept until the held jobs are sent, so a job
  // arriving meanwhile lands behind them.
  if (released_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  std::unordered_set<std::string> priority;
  {
    std::lock_guard priority_lock(priority_mutex_);
    priority = priority_;
  }
  auto jobs = std::exchange(queued_, {});
  // Stable, so arrival order survives in both halves: with B viewed, A1 B1 A2 B2 becomes B1 B2 A1
  // A2.
  std::ranges::stable_partition(jobs, [&](const BackfillJob& job) { return priority.contains(job.symbol); });
  for (auto& job : jobs) {
    queue_.send(std::move(job));
  }
  release_signal_.send(true);
  log::info(gate_target, "startup catch-up released ({} backfills queued)", jobs.size());
}

asio::awaitable<void> CatchupGate::wait_released() const {
  auto signal = release_signal_.subscribe();
  while (!signal.get()) {
    if (!co_await signal.changed()) {
      co_return;
    }
  }
}

void CatchupGate::release_later() {
  if (released() || release_scheduled_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  std::lock_guard lock(task_mutex_);
  // Checked under the mutex stop() takes, so no task can start after stop() has collected the
  // handle.
  if (!stopped_) {
    delayed_.emplace(net::spawn(executor_, release_after_delay(shared_from_this())));
  }
}

asio::awaitable<void> CatchupGate::release_after_delay(std::shared_ptr<CatchupGate> gate) {
  co_await net::sleep(release_delay);
  gate->release();
}

asio::awaitable<void> CatchupGate::stop() {
  std::optional<net::JoinHandle<void>> delayed;
  {
    std::lock_guard lock(task_mutex_);
    stopped_ = true;
    delayed = std::move(delayed_);
    // A moved-from optional still holds a value, so it is emptied explicitly.
    delayed_.reset();
  }
  // Joined after the lock is gone, as a mutex must not stay held across a suspension.
  if (delayed) {
    delayed->abort();
    co_await delayed->join();
  }
}

std::vector<BackfillJob> CatchupGate::held_jobs() const {
  std::lock_guard lock(queue_mutex_);
  return queued_;
}

void set_view(CatchupGate& gate, ViewTable& views, const std::string& client, std::optional<types::ViewSub> view) {
  views.update([&](auto& table) {
    if (!view) {
      if (auto found = table.find(client); found != table.end()) {
        table.erase(found);
      }
      return;
    }
    // The symbol goes in before the release is scheduled, so that release finds it in the set.
    gate.add_priority(view->symbol);
    gate.release_later();
    table.insert_or_assign(client, std::move(*view));
  });
}

}  // namespace kestrune::streams
