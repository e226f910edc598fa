// The owner of a service's tasks: every task the hub starts is spawned here, so that stop() can cancel
// them all and wait for each to end before the hub goes away.
#pragma once

#include <mutex>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/runtime/task.hpp"

namespace kestrune::hub {

class TaskGroup {
public:
  explicit TaskGroup(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts the body as a task of its own; once the group is stopping the body never runs.
  void spawn(boost::asio::awaitable<void> body);
  // Takes over a task started elsewhere.
  void adopt(net::JoinHandle<void> task);

  // Aborts every task and waits for each to end, also for those started while it waits.
  boost::asio::awaitable<void> stop();

  // Tasks that have not ended yet.
  std::size_t running() const;

private:
  void keep_locked(net::JoinHandle<void> task);

  boost::asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  std::vector<net::JoinHandle<void>> tasks_;
  bool stopping_ = false;
};

}  // namespace kestrune::hub
