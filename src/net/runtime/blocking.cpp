/*
 * Keeps one thread pool per execution context and runs posted jobs on it. The pool belongs to an
 * Asio service, so it is found through the context behind an executor and joined when that context
 * shuts down. Its size is settled once, by use_blocking_pool or, failing that, by the first job;
 * later sizes are ignored.
 */
#include "net/runtime/blocking.hpp"

#include <atomic>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/thread_pool.hpp>

namespace kestrune::net {

namespace asio = boost::asio;

namespace {

constexpr std::size_t default_blocking_threads = 4;

class BlockingService : public asio::execution_context::service {
public:
  static inline asio::execution_context::id id;

  explicit BlockingService(asio::execution_context& context) : service(context) {}

  void size(std::size_t threads) {
    std::lock_guard lock(mutex_);
    if (!pool_) {
      pool_ = std::make_unique<asio::thread_pool>(threads);
    }
  }

  void post(std::move_only_function<void()> job) {
    // Makes a pool only if there is none yet. Once set, pool_ is not replaced, so the read below
    // needs no lock.
    size(default_blocking_threads);
    // move_only_function is not copyable, which Asio's handlers must be; share it instead.
    auto shared = std::make_shared<std::move_only_function<void()>>(std::move(job));
    // Counted before the post, so a job still queued counts too; the count drops only after the
    // job has returned.
    running_.fetch_add(1, std::memory_order_acq_rel);
    asio::post(*pool_, [this, shared] {
      (*shared)();
      running_.fetch_sub(1, std::memory_order_acq_rel);
    });
  }

  std::size_t running() const { return running_.load(std::memory_order_acquire); }

private:
  // Running jobs finish before the context's other services go away.
  void shutdown() override {
    std::lock_guard lock(mutex_);
    if (pool_) {
      // Queued jobs hold a plain `this`, so they have to end before the members go.
      pool_->join();
    }
  }

  std::mutex mutex_;
  std::unique_ptr<asio::thread_pool> pool_;
  std::atomic<std::size_t> running_{0};
};

}  // namespace

void use_blocking_pool(asio::execution_context& context, std::size_t threads) {
  asio::use_service<BlockingService>(context).size(threads);
}

std::size_t blocking_jobs_running(asio::execution_context& context) {
  return asio::use_service<BlockingService>(context).running();
}

namespace detail {

void post_blocking(const asio::any_io_executor& executor, std::move_only_function<void()> job) {
  asio::use_service<BlockingService>(asio::query(executor, asio::execution::context)).post(std::move(job));
}

}  // namespace detail

}  // namespace kestrune::net
