// The loading commands race their body against the trainer's cancel signal: a cancel sent while the race runs
// drops the body at its current wait and answers "Cancelled"; what the body already stored stays. A cancel sent
// before the race began cancels nothing.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "bt/state/app_state.hpp"
#include "net/runtime/select.hpp"
#include "net/runtime/task.hpp"

namespace kestrune::bt {

inline constexpr std::string_view cancelled_text = "Cancelled";

// The body runs as a task of its own, which the race aborts when it is cancelled or itself abandoned. `state`
// must outlive the race; the body holds what it needs.
template <typename T>
boost::asio::awaitable<std::expected<T, std::string>> race_cancel(const AppState& state,
                                                                  boost::asio::awaitable<std::expected<T, std::string>> body) {
  auto cancel = state.cancel_load.listen();
  const auto executor = co_await boost::asio::this_coro::executor;
  auto task = net::spawn(executor, std::move(body));
  struct AbortOnExit {
    net::AbortHandle task;
    ~AbortOnExit() { task.abort(); }
  } abort_on_exit{task.abort_handle()};
  auto won = co_await net::select(net::on_join(task), net::on_changed(cancel));
  if (won.index() == 1) {
    co_return std::unexpected(std::string(cancelled_text));
  }
  auto ended = std::get<0>(std::move(won));
  if (!ended) {
    co_return std::unexpected(std::move(ended.error()));
  }
  co_return std::move(*ended);
}

}  // namespace kestrune::bt
