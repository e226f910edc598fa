// Suspended waiters of one runtime primitive (channel, cell, task result), guarded by the
// primitive's own mutex so that checking a condition and parking on it is one atomic step.
// A waiter is only told "look again": it carries no value, so a cancelled or losing waiter
// never takes anything from the primitive.
#pragma once

#include <list>
#include <memory>
#include <functional>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/system/error_code.hpp>

namespace kestrune::net::detail {

// The waiter's completion, type-erased after its cancellation slot was taken off it.
using WakeHandler = std::move_only_function<void(boost::system::error_code)>;

// Completes `handler` on `executor`, the waiting task's, never inline, from whatever thread calls. `work`,
// when given, is the waiter's claim on that executor's context; it goes with the handler, so the context is
// not told its work is done from here after the handler may already have run.
void complete_later(WakeHandler handler, boost::system::error_code ec, boost::asio::any_io_executor executor,
                    boost::asio::any_io_executor work = {});

// The mutex of a primitive with waiters. Wakes made while it is held complete once it is released:
// completing can destroy a handler at once (its context shutting down), and what that handler owns,
// a channel's other end say, may need this same mutex.
class WakeMutex {
public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock();

private:
  friend class WaitQueue;
  struct Woken {
    WakeHandler handler;
    boost::asio::any_io_executor executor;
    boost::asio::any_io_executor work;
  };
  std::mutex mutex_;
  // Under mutex_. Inline room for the usual single wake: a wake does not allocate.
  boost::container::small_vector<Woken, 1> woken_;
};

class WaitQueue {
public:
  explicit WaitQueue(WakeMutex& owner) : owner_(owner) {}
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  // Parks `handler`; `held` locks the owner and is released once the waiter is queued. The handler
  // completes on `executor` with success on a wake, or operation_aborted when `slot` fires first.
  // Whoever waits keeps the owner alive until the handler has run.
  void park(std::unique_lock<WakeMutex> held, WakeHandler handler, boost::asio::cancellation_slot slot,
            boost::asio::any_io_executor executor);

  // These need the owner's lock held; the woken complete once it is released.
  void wake_one();
  void wake_all();
  bool empty() const { return waiters_.empty(); }
  std::size_t size() const { return waiters_.size(); }

private:
  struct Waiter;
  // Waiters and their list nodes come from Asio's per-thread recycled memory: a park per wait must not
  // reach the heap.
  using WaiterList = std::list<std::shared_ptr<Waiter>, boost::asio::recycling_allocator<std::shared_ptr<Waiter>>>;
  WakeMutex& owner_;
  WaiterList waiters_;
};

// Waits until `ready()` (called under `owner`) holds or a wake arrives; completes at once when it
// already holds. The caller re-checks its condition after completion. `executor` is the waiting
// task's: the handler completes there (a parallel group's own handlers bring none).
template <typename Ready, typename Token>
auto async_wait_ready(WakeMutex& owner, WaitQueue& queue, Ready ready,
                      boost::asio::any_io_executor executor, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [&owner, &queue, ready, executor](auto handler) mutable {
        std::unique_lock lock(owner);
        if (ready()) {
          lock.unlock();
          complete_later(WakeHandler(std::move(handler)), {}, executor);
          return;
        }
        // Type erasure drops the handler's associations, so the slot is taken off it first.
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        queue.park(std::move(lock), WakeHandler(std::move(handler)), slot, executor);
      },
      token);
}

// Throws operation_aborted when the calling task has been aborted, even if the wait it just came
// back from had completed before the abort reached it.
boost::asio::awaitable<void> throw_if_aborted();

// Coroutine form for the primitives' own loops: parks with `held` already locked.
boost::asio::awaitable<void> park_until_woken(WaitQueue& queue, std::unique_lock<WakeMutex> held);

}  // namespace kestrune::net::detail
