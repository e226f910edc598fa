// Runs one coroutine on a fresh io_context to a deadline, so a hang fails the test instead of stalling it.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrune::net::test {

template <typename T>
T run_async(boost::asio::awaitable<T> body, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  boost::asio::io_context io;
  std::optional<T> result;
  std::exception_ptr error;
  boost::asio::co_spawn(io, std::move(body), [&](std::exception_ptr thrown, T value) {
    error = thrown;
    result.emplace(std::move(value));
  });
  io.run_for(limit);
  if (error) {
    std::rethrow_exception(error);
  }
  if (!result) {
    throw std::runtime_error("coroutine did not finish in time");
  }
  return std::move(*result);
}

}  // namespace kestrune::net::test
