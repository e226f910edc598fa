// Runs a coroutine to a deadline in a test: a hang becomes a failure instead of a stuck job.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "net/runtime/task_executor.hpp"

namespace kestrune::testing {

namespace detail {

template <typename T>
using Kept = std::conditional_t<std::is_void_v<T>, bool, T>;

template <typename T>
boost::asio::awaitable<std::optional<Kept<T>>> keep_result(boost::asio::awaitable<T> body) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(body);
    co_return true;
  } else {
    co_return co_await std::move(body);
  }
}

}  // namespace detail

// Runs `body` as a task on `context` with `threads` threads until it ends or `limit` passes, then
// stops the context. Returns the body's value, rethrows what it threw, throws on time-out.
template <typename T>
T run_co(boost::asio::io_context& context, boost::asio::awaitable<T> body,
         std::chrono::milliseconds limit = std::chrono::seconds(10), int threads = 1) {
  using Kept = detail::Kept<T>;
  std::optional<Kept> result;
  std::exception_ptr error;
  bool finished = false;
  context.restart();
  boost::asio::co_spawn(net::as_task_executor(context.get_executor()), detail::keep_result(std::move(body)),
                        [&](std::exception_ptr thrown, std::optional<Kept> value) {
                          error = thrown;
                          result = std::move(value);
                          finished = true;
                          context.stop();
                        });
  std::vector<std::thread> helpers;
  for (int index = 1; index < threads; ++index) {
    helpers.emplace_back([&context, limit] { context.run_for(limit); });
  }
  context.run_for(limit);
  context.stop();
  for (auto& helper : helpers) {
    helper.join();
  }
  if (!finished) {
    throw std::runtime_error("coroutine did not finish within " + std::to_string(limit.count()) + " ms");
  }
  if (error) {
    std::rethrow_exception(error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

template <typename T>
T run_co(boost::asio::awaitable<T> body, std::chrono::milliseconds limit = std::chrono::seconds(10),
         int threads = 1) {
  boost::asio::io_context context(threads);
  return run_co(context, std::move(body), limit, threads);
}

}  // namespace kestrune::testing
