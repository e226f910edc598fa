// The process's asynchronous runtime: one io_context run by a pool of threads, as many of them at a time as
// the load needs, plus the blocking pool of run_blocking. Started once; every long-running task and command
// body runs on it.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/runtime/task.hpp"

namespace kestrune::net {

// Every hand-over between tasks of a shared pool wakes an idle worker (a futex call and a context switch), so
// each worker past the first costs more than it brings until the load needs it. Measured with the live
// streams of bench/e2e/ingest_bench.ts, reads paced, all workers running:
// - on 3 CPUs, one worker spent 12 to 14 µs of CPU a trade at 25 k trades/s and 7 µs at 100 k/s, with 0.02
//   futex calls a trade; two spent 20 µs and three 18 to 22 µs at 25 k/s. On 2 CPUs one worker held 100 k/s.
// - on 8 CPUs, two workers spent 20 µs at 25 k/s but could not hold 200 k/s (flow p99 431 ms); four spent
//   32 µs at 25 k/s and held 200 k/s (flow p99 255 ms).
// So the pool runs one worker until the load needs more (LoadFollower), up to one for each cpus_per_worker
// CPUs the process may use: a light load costs one worker's CPU, and a machine with room for the busiest
// market gets four. Following the load on 8 CPUs: 12.4 µs a trade at 25 k/s and 8.7 µs at 50 k/s on one
// worker, and 200 k/s held on all four (flow p99 263 ms).
// At least two even on one or two CPUs: the second runs only when the first is held, by a load past its
// share or by a handler that waits (a store query behind a long one froze one worker's streams for 19 s).
inline constexpr std::size_t cpus_per_worker = 2;
inline constexpr std::size_t least_workers = 2;
inline constexpr std::size_t default_worker_cap = 4;

// The CPUs this process may run on: its affinity, so `taskset` and container limits count. At least 1.
std::size_t allowed_cpu_count();

// One worker per cpus_per_worker CPUs this process may run on, at least least_workers and at most
// default_worker_cap.
std::size_t default_worker_count();

struct RuntimeOptions {
  std::size_t worker_threads = 0;  // the most that run; 0: default_worker_count()
  // Run as many of them as the load needs (LoadFollower), from one; false runs all of them all the time.
  bool follow_load = true;
  std::size_t blocking_threads = 4;
};

class Runtime {
public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts the threads; false (and nothing happens) when already started.
  bool start();
  // Stops and joins the threads. Suspended tasks stay where they are and are destroyed with the runtime.
  void stop();

  boost::asio::any_io_executor executor() const;
  // True on one of the runtime's own worker threads (not the blocking pool's).
  bool is_worker_thread(std::thread::id id = std::this_thread::get_id()) const;

  template <typename T>
  JoinHandle<T> spawn(boost::asio::awaitable<T> body) const {
    return net::spawn(executor(), std::move(body));
  }

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune::net
