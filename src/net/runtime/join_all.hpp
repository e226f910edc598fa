// Several bodies run side by side inside the calling task, which waits for every one of them. Unlike tasks
// spawned for the purpose, none outlives the caller: an abort of the caller reaches each body, waits for them
// all to end, and then unwinds the caller.
//
//   auto answers = co_await join_all(std::move(requests));  // answers[i] is requests[i]'s outcome
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "net/runtime/task.hpp"

namespace kestrune::net {

// Each body's value in the order given, or "task failed: {what}" for one that threw. T must be default
// constructible. Throws operation_aborted once every body has ended when the caller was aborted meanwhile.
template <typename T>
boost::asio::awaitable<std::vector<TaskResult<T>>> join_all(std::vector<boost::asio::awaitable<T>> bodies) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  using Operation = decltype(asio::co_spawn(executor, std::move(bodies.front()), asio::deferred));
  std::vector<Operation> operations;
  operations.reserve(bodies.size());
  for (auto& body : bodies) {
    operations.push_back(asio::co_spawn(executor, std::move(body), asio::deferred));
  }
  std::vector<TaskResult<T>> results;
  if (operations.empty()) {
    co_return results;
  }
  auto [order, errors, values] = co_await asio::experimental::make_parallel_group(std::move(operations))
                                     .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  results.reserve(values.size());
  for (std::size_t index = 0; index < values.size(); ++index) {
    if (errors[index]) {
      try {
        std::rethrow_exception(errors[index]);
      } catch (const std::exception& failure) {
        results.emplace_back(std::unexpected("task failed: " + std::string(failure.what())));
      } catch (...) {
        results.emplace_back(std::unexpected(std::string("task failed: unknown exception")));
      }
    } else {
      results.emplace_back(std::move(values[index]));
    }
  }
  co_return results;
}

}  // namespace kestrune::net
