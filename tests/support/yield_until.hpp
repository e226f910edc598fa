// Lets the other tasks of the context run until a test-visible state holds ("a waiter parked"), so a test
// orders its steps by what happened, never by a guess of how long it takes.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrune::testing {

template <typename Condition>
boost::asio::awaitable<void> yield_until(Condition condition) {
  while (!condition()) {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  }
}

}  // namespace kestrune::testing
