/*
 * Looks inside a type-erased executor by trying each known concrete type, to reach the io_context
 * beneath it and the values a task carries. Executors built here pair a new strand on that pool
 * with a value chain, which a child shares with its parent by pointer.
 */
#include "net/runtime/task_executor.hpp"

#include <stdexcept>

#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/strand.hpp>

namespace kestrune::net {

namespace asio = boost::asio;

TaskExecutor as_task_executor(const asio::any_io_executor& executor) {
  if (const auto* task = executor.target<TaskExecutor>()) {
    // The copy shares the task's strand, so work on both stays serialised; the fallback below
    // makes a new strand on each call.
    return *task;
  }
  return TaskExecutor(asio::make_strand(task_pool(executor)), nullptr);
}

asio::io_context::executor_type task_pool(const asio::any_io_executor& executor) {
  if (const auto* task = executor.target<TaskExecutor>()) {
    return task->strand().get_inner_executor();
  }
  if (const auto* strand = executor.target<TaskExecutor::Strand>()) {
    return strand->get_inner_executor();
  }
  if (const auto* own = executor.target<asio::io_context::executor_type>()) {
    return asio::require(*own, asio::execution::relationship.continuation);
  }
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    // The inner executor may itself be any of these forms, so recursion peels layer by layer.
    return task_pool(strand->get_inner_executor());
  }
  throw std::invalid_argument("tasks run on an io_context");
}

asio::any_io_executor pool_executor(const asio::any_io_executor& executor) {
  // Both types resolve in task_pool()'s first two branches, so its throw is out of reach here; an
  // unrecognised executor is returned unchanged.
  if (executor.target<TaskExecutor>() != nullptr || executor.target<TaskExecutor::Strand>() != nullptr) {
    return task_pool(executor);
  }
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    return strand->get_inner_executor();
  }
  return executor;
}

namespace detail {

asio::any_io_executor untracked_pool(const asio::any_io_executor& executor) {
  // Untracked, so holding the result does not keep the context's run() from returning.
  return asio::prefer(pool_executor(executor), asio::execution::outstanding_work.untracked);
}

bool runs_in_this_thread(const asio::any_io_executor& pool) {
  const auto* context = pool.target<asio::io_context::executor_type>();
  // Anything but a bare io_context executor counts as foreign, which sends post_from_any_thread()
  // through the pool.
  return context != nullptr && context->running_in_this_thread();
}

}  // namespace detail

TaskExecutor child_task_executor(const asio::any_io_executor& parent) {
  const auto* task = parent.target<TaskExecutor>();
  return TaskExecutor(asio::make_strand(task_pool(parent)), task != nullptr ? task->values() : nullptr);
}

const void* find_task_value(const asio::any_io_executor& executor, const void* key) {
  const auto* task = executor.target<TaskExecutor>();
  if (task == nullptr) {
    return nullptr;
  }
  // Newest scope first, so the first match shadows outer ones. Keys compare by address, and the
  // returned pointer owns nothing: the chain must outlive its use.
  for (const TaskValues* node = task->values().get(); node != nullptr; node = node->outer.get()) {
    if (node->key == key) {
      return node->value.get();
    }
  }
  return nullptr;
}

}  // namespace kestrune::net
