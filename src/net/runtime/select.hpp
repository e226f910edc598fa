// A wait on several branches at once. Each turn polls the branches from a random starting branch
// (then the others in rotation) and takes the first that is ready, so no branch has priority; when
// none is, it waits until one may be, and cancels the waits of the others. Branches only report
// readiness while waiting and take their value when polled, so a losing branch loses nothing.
//
//   auto event = co_await select(on_recv(restarts), on_recv(stream));
//   if (event.index() == 0) { ... std::get<0>(event) ... }
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/runtime/broadcast.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/interval.hpp"
#include "net/runtime/task.hpp"
#include "net/runtime/watch.hpp"

namespace kestrune::net {

namespace detail {

// Uniform in [0, count), from a per-thread generator (only the draw is per thread, never task state).
std::size_t random_branch(std::size_t count);

template <typename T>
struct RecvBranch {
  using value_type = std::optional<T>;  // none: the channel ended
  Receiver<T>* receiver;

  std::optional<value_type> poll() {
    auto& state = *receiver->state();
    std::lock_guard lock(state.mutex);
    if (auto value = state.try_pop()) {
      return value_type(std::move(value));
    }
    if (state.ended()) {
      return value_type();
    }
    return std::nullopt;
  }
  template <typename Token>
  auto async_wait(const boost::asio::any_io_executor& executor, Token&& token) {
    auto* state = receiver->state().get();
    return async_wait_ready(state->mutex, state->receivers, [state] { return !state->items.empty() || state->ended(); },
                            executor, std::forward<Token>(token));
  }
};

template <typename T>
struct BroadcastBranch {
  using value_type = BroadcastEvent<T>;
  BroadcastReceiver<T>* receiver;

  std::optional<value_type> poll() { return receiver->try_recv(); }
  template <typename Token>
  auto async_wait(const boost::asio::any_io_executor& executor, Token&& token) {
    auto* state = receiver->state().get();
    auto* cursor = &receiver->cursor();
    return async_wait_ready(state->mutex, state->waiters,
                            [state, cursor] { return state->ready(*cursor); },
                            executor, std::forward<Token>(token));
  }
};

template <typename T>
struct ChangedBranch {
  using value_type = bool;  // false: the owner is gone
  WatchReceiver<T>* receiver;

  std::optional<value_type> poll() {
    auto& state = *receiver->state();
    std::lock_guard lock(state.mutex);
    if (state.unseen(receiver->seen())) {
      receiver->seen() = state.version;
      return true;
    }
    if (!state.owner_alive) {
      return false;
    }
    return std::nullopt;
  }
  template <typename Token>
  auto async_wait(const boost::asio::any_io_executor& executor, Token&& token) {
    auto* state = receiver->state().get();
    auto* seen = &receiver->seen();
    return async_wait_ready(state->mutex, state->waiters,
                            [state, seen] { return state->unseen(*seen) || !state->owner_alive; }, executor,
                            std::forward<Token>(token));
  }
};

template <typename T>
struct JoinBranch {
  using value_type = TaskResult<T>;
  JoinHandle<T>* task;

  std::optional<value_type> poll() {
    auto& state = *task->state();
    std::lock_guard lock(state.mutex);
    if (!state.done) {
      return std::nullopt;
    }
    return state.take();
  }
  template <typename Token>
  auto async_wait(const boost::asio::any_io_executor& executor, Token&& token) {
    auto* state = task->state().get();
    return async_wait_ready(state->mutex, state->joiners, [state] { return state->done; }, executor,
                            std::forward<Token>(token));
  }
};

struct TickBranch {
  using value_type = SteadyTime;  // the tick's scheduled time
  Interval* interval;

  std::optional<value_type> poll() { return interval->poll(); }
  template <typename Token>
  auto async_wait(const boost::asio::any_io_executor& executor, Token&& token) {
    return async_sleep_until(executor, interval->next_tick(), std::forward<Token>(token));
  }
};

struct DeadlineBranch {
  using value_type = SteadyTime;  // the deadline
  SteadyTime deadline;
  boost::asio::any_io_executor clock;

  std::optional<value_type> poll() {
    if (now(clock) < deadline) {
      return std::nullopt;
    }
    return deadline;
  }
  template <typename Token>
  auto async_wait(const boost::asio::any_io_executor& executor, Token&& token) {
    return async_sleep_until(executor, deadline, std::forward<Token>(token));
  }
};

template <typename Result, std::size_t Index, typename Branches>
void poll_one(Branches& branches, std::size_t wanted, std::optional<Result>& won) {
  if (won || wanted != Index) {
    return;
  }
  if (auto value = std::get<Index>(branches).poll()) {
    won.emplace(std::in_place_index<Index>, std::move(*value));
  }
}

template <typename Result, typename Branches, std::size_t... Index>
std::optional<Result> poll_from(Branches& branches, std::size_t start, std::index_sequence<Index...>) {
  constexpr std::size_t count = sizeof...(Index);
  std::optional<Result> won;
  for (std::size_t step = 0; step < count && !won; ++step) {
    (poll_one<Result, Index>(branches, (start + step) % count, won), ...);
  }
  return won;
}

// Completes when any branch may be ready; the others' waits are cancelled. Errors are ignored:
// the next poll decides.
template <typename Branches, std::size_t... Index>
auto wait_any(const boost::asio::any_io_executor& executor, Branches& branches, std::index_sequence<Index...>) {
  return boost::asio::experimental::make_parallel_group(
             std::get<Index>(branches).async_wait(executor, boost::asio::deferred)...)
      .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
}

}  // namespace detail

template <typename T>
detail::RecvBranch<T> on_recv(Receiver<T>& receiver) {
  return {&receiver};
}
template <typename T>
detail::BroadcastBranch<T> on_recv(BroadcastReceiver<T>& receiver) {
  return {&receiver};
}
template <typename T>
detail::ChangedBranch<T> on_changed(WatchReceiver<T>& receiver) {
  return {&receiver};
}
// Ready once the task ended; takes its result as join() would.
template <typename T>
detail::JoinBranch<T> on_join(JoinHandle<T>& task) {
  return {&task};
}
inline detail::TickBranch on_tick(Interval& interval) { return {&interval}; }
// Ready once `deadline` has come on the clock of `clock` (the waiting task's executor).
inline detail::DeadlineBranch on_deadline(SteadyTime deadline, boost::asio::any_io_executor clock) {
  return {deadline, std::move(clock)};
}

// Waits for the first ready branch and returns its value at the branch's index. What the branches
// point at must outlive the wait; an abort of the task ends it with operation_aborted.
template <typename... Branches>
boost::asio::awaitable<std::variant<typename Branches::value_type...>> select(Branches... branches) {
  using Result = std::variant<typename Branches::value_type...>;
  constexpr std::size_t count = sizeof...(Branches);
  auto executor = co_await boost::asio::this_coro::executor;
  std::tuple<Branches...> all(std::move(branches)...);
  for (;;) {
    auto won = detail::poll_from<Result>(all, detail::random_branch(count), std::index_sequence_for<Branches...>());
    if (won) {
      co_return std::move(*won);
    }
    co_await detail::wait_any(executor, all, std::index_sequence_for<Branches...>());
    co_await detail::throw_if_aborted();
  }
}

}  // namespace kestrune::net
