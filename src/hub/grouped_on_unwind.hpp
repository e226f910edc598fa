// A task started beside a call, which the call awaits or hands to its group itself; a call that ends before
// either (its own abort included) hands it over here, so the task never runs on outside every group.
#pragma once

#include <optional>
#include <utility>

#include "hub/task_group.hpp"
#include "net/runtime/task.hpp"

namespace kestrune::hub {

class GroupedOnUnwind {
public:
  GroupedOnUnwind(TaskGroup& group, net::JoinHandle<void> task) : group_(group), task_(std::move(task)) {}
  GroupedOnUnwind(const GroupedOnUnwind&) = delete;
  GroupedOnUnwind& operator=(const GroupedOnUnwind&) = delete;
  ~GroupedOnUnwind() {
    if (task_) {
      group_.adopt(std::move(*task_));
    }
  }

  // The task, which the caller now looks after.
  net::JoinHandle<void> take() {
    auto task = std::move(*task_);
    task_.reset();
    return task;
  }

private:
  TaskGroup& group_;
  std::optional<net::JoinHandle<void>> task_;
};

}  // namespace kestrune::hub

