/*
 * Tracks task handles under one lock, so that stop can abort and await whatever spawn and adopt
 * put in.
 */
#include "hub/task_group.hpp"

#include <algorithm>

namespace kestrune::hub {

void TaskGroup::keep_locked(net::JoinHandle<void> task) {
  // Ended tasks leave with the next arrival, so a long-running hub keeps only what still runs.
  std::erase_if(tasks_, [](const net::JoinHandle<void>& kept) { return kept.is_finished(); });
  tasks_.push_back(std::move(task));
}

void TaskGroup::spawn(boost::asio::awaitable<void> body) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    return;
  }
  keep_locked(net::spawn(executor_, std::move(body)));
}

void TaskGroup::adopt(net::JoinHandle<void> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    // Kept below even though aborted, so that a stop still under way waits for its end too.
    task.abort();
  }
  keep_locked(std::move(task));
}

boost::asio::awaitable<void> TaskGroup::stop() {
  for (;;) {
    std::vector<net::JoinHandle<void>> tasks;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // Taken out so that the lock is not held across the joins. Tasks adopted meanwhile land in
      // the emptied list, hence another round until one finds nothing.
      tasks.swap(tasks_);
    }
    if (tasks.empty()) {
      co_return;
    }
    // Aborting all before the first join lets them wind down together.
    for (const auto& task : tasks) {
      task.abort();
    }
    for (const auto& task : tasks) {
      co_await task.join();
    }
  }
}

std::size_t TaskGroup::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(tasks_, [](const net::JoinHandle<void>& task) { return !task.is_finished(); }));
}

}  // namespace kestrune::hub
