/*
 * Runs an io_context on a fixed set of threads, sized from the CPUs the process may use unless the
 * options name a count. Construction sets up the context and its blocking pool but starts no
 * thread; start() launches the workers, and stop(), which the destructor also calls, ends them.
 * One mutex guards the start flag and the thread lists. The flag is never cleared, so start()
 * returns false after a stop() too.
 */
#include "net/runtime/runtime.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "net/runtime/blocking.hpp"

namespace kestrune::net {

namespace asio = boost::asio;

std::size_t allowed_cpu_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const auto cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                        : std::size_t{std::thread::hardware_concurrency()};
  // hardware_concurrency() may report 0, hence the floor.
  return std::max<std::size_t>(cpus, 1);
}

std::size_t default_worker_count() {
  // Integer division: 1 CPU gives 0, raised to 1; 3 give 1; 16 give 8, cut to 4.
  return std::clamp<std::size_t>(allowed_cpu_count() / cpus_per_worker, 1, default_worker_cap);
}

namespace {

std::size_t worker_count(const RuntimeOptions& options) {
  return options.worker_threads != 0 ? options.worker_threads : default_worker_count();
}

}  // namespace

struct Runtime::Impl {
  explicit Impl(const RuntimeOptions& options)
      : workers(worker_count(options)), context(static_cast<int>(workers)), work(context.get_executor()) {
    use_blocking_pool(context, std::max<std::size_t>(1, options.blocking_threads));
  }

  // Must precede `context`, whose initialiser reads it as the concurrency hint.
  std::size_t workers;
  asio::io_context context;
  // Keeps run() from returning while no work is pending.
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::mutex mutex;
  bool started = false;
  std::vector<std::thread> threads;
  std::vector<std::thread::id> thread_ids;
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() { stop(); }

bool Runtime::start() {
  // Held until every id is recorded, so a new worker asking is_worker_thread() waits rather than
  // missing itself.
  std::lock_guard lock(impl_->mutex);
  if (impl_->started) {
    return false;
  }
  impl_->started = true;
  for (std::size_t index = 0; index < impl_->workers; ++index) {
    impl_->threads.emplace_back([context = &impl_->context, index] {
      // Named so a profile or /proc tells the workers' switches from the other threads'.
      pthread_setname_np(pthread_self(), fmt::format("kst-io-{}", index).c_str());
      context->run();
    });
    impl_->thread_ids.push_back(impl_->threads.back().get_id());
  }
  return true;
}

void Runtime::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->work.reset();
    impl_->context.stop();
    // Joining happens outside the lock, since a worker blocked in is_worker_thread() could
    // otherwise never finish. A second stop() finds the list empty.
    threads.swap(impl_->threads);
  }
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
