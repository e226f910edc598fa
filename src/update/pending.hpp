// The release the last successful check found, kept for the next install; one per process, never on disk.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "update/manifest.hpp"

namespace kestrune::update {

class Pending {
public:
  // Its name as command state.
  static constexpr std::string_view state_name = "pending";
  // Replaces what an earlier check stored.
  void store(Release release) {
    const std::lock_guard lock(mutex_);
    slot_ = std::move(release);
  }
  // Empties the slot, whatever the caller then does with the release.
  std::optional<Release> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(slot_, std::nullopt);
  }

private:
  std::mutex mutex_;  // held only to replace or take, never across a network wait
  std::optional<Release> slot_;
};

}  // namespace kestrune::update
