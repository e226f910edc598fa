// Turns an Asio completion handler into a callable that any thread may invoke once: the handler then runs on
// its own executor, whose io_context is kept running until it has. Shared by net/ operations that finish on
// a thread of their own (the curl loop) or on a connection's strand.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include "net/runtime/task_executor.hpp"

namespace kestrune::net {

// Where the invoking thread stands. A thread of its own (the curl loop) must not be the last owner of the
// task's strand: once the handler has ended the task, its context may be gone before that thread lets go.
enum class Invoker { context_thread, foreign_thread };

template <typename Result, typename Handler>
std::move_only_function<void(Result)> completion_on_own_executor(Handler&& handler,
                                                                 Invoker invoker = Invoker::context_thread) {
  auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                      boost::asio::execution::outstanding_work.tracked);
  return [handler = std::forward<Handler>(handler), executor, invoker](Result result) mutable {
    // Through the pool underneath the task's strand: the invoking thread then holds only that executor,
    // which owns nothing, and the strand is posted to from a thread of the running context.
    std::optional<boost::asio::any_io_executor> pool;
    if constexpr (requires { executor.template target<TaskExecutor>(); }) {
      if (const auto* task = executor.template target<TaskExecutor>();
          task != nullptr && invoker == Invoker::foreign_thread) {
        pool = boost::asio::prefer(task->strand().get_inner_executor(),
                                   boost::asio::execution::outstanding_work.untracked);
      }
    }
    auto post_to_strand = [handler = std::move(handler), result = std::move(result),
                           work = std::move(executor)]() mutable {
      // The claim on the context goes with the handler: released here, it could reach a context that the
      // handler's end has already let go.
      const auto target = boost::asio::prefer(work, boost::asio::execution::outstanding_work.untracked);
      boost::asio::post(target, [handler = std::move(handler), result = std::move(result),
                                 work = std::move(work)]() mutable {
        if (auto slot = boost::asio::get_associated_cancellation_slot(handler); slot.is_connected()) {
          slot.clear();
        }
        std::move(handler)(std::move(result));
      });
    };
    if (pool) {
      boost::asio::post(*pool, std::move(post_to_strand));
    } else {
      post_to_strand();
    }
  };
}

}  // namespace kestrune::net
