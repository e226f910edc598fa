// The chart view each client shows ("desktop" for the window, one key per remote client), under one lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/view_sub.hpp"

namespace kestrune::streams {

class ViewTable {
public:
  // Runs `change` on the map under the lock.
  template <typename Change>
  void update(Change change) {
    std::lock_guard lock(mutex_);
    change(views_);
  }

  // Every (client, view), ordered by client.
  std::vector<std::pair<std::string, types::ViewSub>> snapshot() const {
    std::lock_guard lock(mutex_);
    return {views_.begin(), views_.end()};
  }

  // True when some client shows the symbol.
  bool shows(std::string_view symbol) const {
    std::lock_guard lock(mutex_);
    for (const auto& [client, view] : views_) {
      if (view.symbol == symbol) {
        return true;
      }
    }
    return false;
  }

private:
  mutable std::mutex mutex_;
  std::map<std::string, types::ViewSub, std::less<>> views_;
};

}  // namespace kestrune::streams
