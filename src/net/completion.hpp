// Turns an Asio completion handler into a callable that any thread may invoke once: the handler then runs on
// its own executor, whose io_context is kept running until it has. Shared by net/ operations that finish on
// a thread of their own (the curl loop) or on a connection's strand.
#pragma once

#include <functional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>

#include "net/runtime/task_executor.hpp"

namespace kestrune::net {

template <typename Result, typename Handler>
std::move_only_function<void(Result)> completion_on_own_executor(Handler&& handler) {
  auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                      boost::asio::execution::outstanding_work.tracked);
  return [handler = std::forward<Handler>(handler), executor](Result result) mutable {
    // The claim on the context goes with the handler: released here, it could reach a context that the
    // handler's end has already let go.
    auto target = boost::asio::prefer(executor, boost::asio::execution::outstanding_work.untracked);
    post_from_any_thread(std::move(target), [handler = std::move(handler), result = std::move(result),
                                             work = std::move(executor)]() mutable {
      if (auto slot = boost::asio::get_associated_cancellation_slot(handler); slot.is_connected()) {
        slot.clear();
      }
      std::move(handler)(std::move(result));
    });
  };
}

}  // namespace kestrune::net
