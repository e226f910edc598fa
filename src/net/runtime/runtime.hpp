// The process's asynchronous runtime: one io_context run by a pool of threads, plus the blocking
// pool of run_blocking. Started once; every long-running task and command body runs on it.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/runtime/task.hpp"

namespace kestrune::net {

// Every hand-over between tasks wakes an idle worker (a futex call and a context switch), so threads past
// a few cost more than they bring: on 15 hardware threads the live streams spent a third of the program's
// CPU waking each other and their latency doubled, against a pool of 4.
inline constexpr std::size_t default_worker_cap = 4;

// The CPUs this process may run on: its affinity, so `taskset` and container limits count. At least 1.
std::size_t allowed_cpu_count();

// One worker per CPU this process may run on, at most default_worker_cap.
std::size_t default_worker_count();

struct RuntimeOptions {
  std::size_t worker_threads = 0;  // 0: default_worker_count()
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
