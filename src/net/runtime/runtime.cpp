/*
 * Runs one io_context on a pool of worker threads and, when load following is on, lets a follower
 * thread vary how many of them take handlers. Once per period the follower turns the workers' CPU
 * time and a posted probe into a new `running` count, which workers with higher indexes wait on.
 * Starting launches the workers before the follower; stopping ends the follower first, then the
 * context, then joins the workers.
 */
#include "net/runtime/runtime.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "net/runtime/blocking.hpp"
#include "net/runtime/load_follower.hpp"

namespace kestrune::net {

namespace asio = boost::asio;

std::size_t allowed_cpu_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The affinity call can fail, and hardware_concurrency() may answer 0, hence the floor of 1
  // below.
  const auto cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                        : std::size_t{std::thread::hardware_concurrency()};
  return std::max<std::size_t>(cpus, 1);
}

std::size_t default_worker_count() {
  // 3 CPUs give 3 / 2 = 1, raised to 2; 8 give 4; 64 give 32, cut to 4.
  return std::clamp<std::size_t>(allowed_cpu_count() / cpus_per_worker, least_workers, default_worker_cap);
}

namespace {

std::size_t worker_count(const RuntimeOptions& options) {
  return options.worker_threads != 0 ? options.worker_threads : default_worker_count();
}

// The thread must not have been joined yet: its handle names the clock.
double thread_cpu_seconds(std::thread& thread) {
  clockid_t clock;
  timespec spent{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &spent) != 0) {
    return 0;
  }
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

}  // namespace

struct Runtime::Impl {
  explicit Impl(const RuntimeOptions& options)
      : workers(worker_count(options)), follow_load(options.follow_load && workers > 1),
        context(static_cast<int>(workers)), work(context.get_executor()),
        running(follow_load ? 1 : workers) {
    use_blocking_pool(context, std::max<std::size_t>(1, options.blocking_threads));
  }

  void run_worker(std::size_t index);
  void follow_the_load();

  // Members initialise in declaration order, and `follow_load`, `context` and `running` are
  // computed from `workers`, so it stays first.
  const std::size_t workers;
  const bool follow_load;
  asio::io_context context;
  // Keeps run() and run_one() from returning while no handler is queued.
  asio::executor_work_guard<asio::io_context::executor_type> work;
  // Guards `started`, `threads` and `thread_ids`; where both are held, it is taken before
  // `pool_mutex`.
  std::mutex mutex;
  bool started = false;
  std::vector<std::thread> threads;
  std::vector<std::thread::id> thread_ids;
  std::thread follower;

  // The workers with an index below `running` take handlers; the others wait on `running_changed`.
  std::mutex pool_mutex;
  std::condition_variable running_changed;
  std::atomic<std::size_t> running;
  bool stopping = false;  // pool_mutex
};

void Runtime::Impl::run_worker(std::size_t index) {
  // Named so a profile or /proc tells the workers' switches from the other threads'.
  pthread_setname_np(pthread_self(), fmt::format("kst-io-{}", index).c_str());
  // Worker 0 never parks, as the follower's count does not fall below 1.
  if (index == 0 || !follow_load) {
    context.run();
    return;
  }
  for (;;) {
    {
      std::unique_lock lock(pool_mutex);
      running_changed.wait(lock, [&] { return stopping || index < running.load(); });
      if (stopping) {
        return;
      }
    }
    // One handler at a time, so a worker that is no longer needed stops after the one it is running; an
    // idle one inside run_one() stops after the next post reaches it.
    while (index < running.load(std::memory_order_relaxed)) {
      if (context.run_one() == 0) {
        return;  // stopped
      }
    }
  }
}

void Runtime::Impl::follow_the_load() {
  pthread_setname_np(pthread_self(), "kst-pool");
  LoadFollower load(workers);
  std::vector<double> spent(threads.size(), 0.0);
  // CPU spent since the previous call; the first call only sets the baseline.
  auto measure = [&] {
    double total = 0;
    for (std::size_t index = 0; index < threads.size(); ++index) {
      const auto now = thread_cpu_seconds(threads[index]);
      total += now - spent[index];
      spent[index] = now;
    }
    return total;
  };
  (void)measure();
  // Shared with the posted handler, which may still be queued when this function returns.
  auto probe_ran = std::make_shared<std::atomic<bool>>(true);
  std::unique_lock lock(pool_mutex);
  for (;;) {
    probe_ran->store(false);
    asio::post(context, [probe_ran] { probe_ran->store(true); });
    if (running_changed.wait_for(lock, LoadFollower::period, [&] { return stopping; })) {
      return;
    }
    const auto seconds = std::chrono::duration<double>(LoadFollower::period).count();
    // With one worker running, 0.08 s of CPU in a 0.1 s period is 0.8 cores, above the 0.7 share,
    // so a second is woken.
    const PoolPeriod period{.busy_cores = measure() / seconds, .probe_late = !probe_ran->load()};
    const auto next = load.next(period);
    if (next != running.load()) {
      // Changed under `pool_mutex`, so a worker about to wait cannot miss the notification.
      running.store(next);
      running_changed.notify_all();
    }
  }
}

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() { stop(); }

bool Runtime::start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->started) {
    return false;
  }
  // Never reset, so a start after stop() also returns false.
  impl_->started = true;
  for (std::size_t index = 0; index < impl_->workers; ++index) {
    impl_->threads.emplace_back([impl = impl_.get(), index] { impl->run_worker(index); });
    impl_->thread_ids.push_back(impl_->threads.back().get_id());
  }
  // Comes after the loop because the follower reads `threads` without taking `mutex`.
  if (impl_->follow_load) {
    impl_->follower = std::thread([impl = impl_.get()] { impl->follow_the_load(); });
  }
  return true;
}

// Call it from outside the pool, since it joins every worker. A repeated call finds nothing left
// to join.
void Runtime::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    {
      std::lock_guard pool_lock(impl_->pool_mutex);
      impl_->stopping = true;
    }
    impl_->running_changed.notify_all();
    // Before the workers go: the follower reads their CPU clocks.
    if (impl_->follower.joinable()) {
      impl_->follower.join();
    }
    impl_->work.reset();
    // Handlers still queued are not run; resetting the work guard alone would let them drain
    // first.
    impl_->context.stop();
    threads.swap(impl_->threads);
  }
  // Joined with `mutex` released, because a running handler may be waiting for it in
  // is_worker_thread().
  for (auto& thread : threads) {
    thread.join();
  }
}

asio::any_io_executor Runtime::executor() const { return impl_->context.get_executor(); }

bool Runtime::is_worker_thread(std::thread::id id) const {
  std::lock_guard lock(impl_->mutex);
  return std::find(impl_->thread_ids.begin(), impl_->thread_ids.end(), id) != impl_->thread_ids.end();
}

}  // namespace kestrune::net
