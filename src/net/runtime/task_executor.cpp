#include "net/runtime/task_executor.hpp"

namespace kestrune::net {

namespace asio = boost::asio;

TaskExecutor as_task_executor(const asio::any_io_executor& executor) {
  if (const auto* task = executor.target<TaskExecutor>()) {
    return *task;
  }
  return TaskExecutor(asio::make_strand(executor), nullptr);
}

TaskExecutor child_task_executor(const asio::any_io_executor& parent) {
  if (const auto* task = parent.target<TaskExecutor>()) {
    return TaskExecutor(asio::make_strand(task->strand().get_inner_executor()), task->values());
  }
  if (const auto* strand = parent.target<TaskExecutor::Strand>()) {
    return TaskExecutor(asio::make_strand(strand->get_inner_executor()), nullptr);
  }
  return TaskExecutor(asio::make_strand(parent), nullptr);
}

const void* find_task_value(const asio::any_io_executor& executor, const void* key) {
  const auto* task = executor.target<TaskExecutor>();
  if (task == nullptr) {
    return nullptr;
  }
  for (const TaskValues* node = task->values().get(); node != nullptr; node = node->outer.get()) {
    if (node->key == key) {
      return node->value.get();
    }
  }
  return nullptr;
}

}  // namespace kestrune::net
