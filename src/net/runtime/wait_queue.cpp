#include "net/runtime/wait_queue.hpp"

#include "net/runtime/task_executor.hpp"

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace kestrune::net::detail {

namespace asio = boost::asio;

struct WaitQueue::Waiter {
  Waiter(WakeHandler handler, asio::any_io_executor executor, asio::any_io_executor work)
      : handler(std::move(handler)), executor(std::move(executor)), work(std::move(work)) {}

  WakeHandler handler;
  asio::any_io_executor executor;
  // A parked waiter counts as work, as a pending timer does, so its context keeps running.
  asio::any_io_executor work;
  bool queued = true;
  WaiterList::iterator position;
};

void complete_later(WakeHandler handler, boost::system::error_code ec, asio::any_io_executor executor,
                    asio::any_io_executor work) {
  post_from_any_thread(std::move(executor),
                       [handler = std::move(handler), ec, work = std::move(work)]() mutable { handler(ec); });
}

void WakeMutex::unlock() {
  if (woken_.empty()) {
    mutex_.unlock();
    return;
  }
  auto woken = std::exchange(woken_, {});
  mutex_.unlock();
  for (auto& item : woken) {
    complete_later(std::move(item.handler), {}, std::move(item.executor), std::move(item.work));
  }
}

void WaitQueue::park(std::unique_lock<WakeMutex> held, WakeHandler handler, asio::cancellation_slot slot,
                     asio::any_io_executor executor) {
  // The claim is on the pool beneath: the waiter's strand need not be kept for it.
  asio::any_io_executor work = asio::prefer(pool_executor(executor), asio::execution::outstanding_work.tracked);
  auto waiter = std::allocate_shared<Waiter>(asio::recycling_allocator<Waiter>(), std::move(handler),
                                             std::move(executor), std::move(work));
  waiter->position = waiters_.insert(waiters_.end(), waiter);
  if (slot.is_connected()) {
    // Runs on the waiting task's executor; a wake may already have taken the waiter, and the
    // queue itself may be gone by then, so only the owner's mutex is touched until it is known.
    slot.assign([this, owner = &owner_, waiter](asio::cancellation_type type) {
      if (type == asio::cancellation_type::none) {
        return;
      }
      std::unique_lock lock(*owner);
      if (!waiter->queued) {
        return;
      }
      waiter->queued = false;
      waiters_.erase(waiter->position);
      auto cancelled = std::move(waiter->handler);
      auto work = std::move(waiter->work);
      lock.unlock();
      complete_later(std::move(cancelled), asio::error::operation_aborted, waiter->executor, std::move(work));
    });
  }
  held.unlock();
}

void WaitQueue::wake_one() {
  if (waiters_.empty()) {
    return;
  }
  auto waiter = std::move(waiters_.front());
  waiters_.pop_front();
  waiter->queued = false;
  owner_.woken_.push_back({std::move(waiter->handler), waiter->executor, std::move(waiter->work)});
}

void WaitQueue::wake_all() {
  while (!waiters_.empty()) {
    wake_one();
  }
}

asio::awaitable<void> park_until_woken(WaitQueue& queue, std::unique_lock<WakeMutex> held) {
  auto executor = co_await asio::this_coro::executor;
  // A named initiation: g++ 12 destroys a lambda temporary in a co_await expression twice.
  auto park = [&queue, &held, &executor](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    queue.park(std::move(held), WakeHandler(std::move(handler)), slot, executor);
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(park, asio::use_awaitable);
  co_await throw_if_aborted();
}

asio::awaitable<void> throw_if_aborted() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

}  // namespace kestrune::net::detail
