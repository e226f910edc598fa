// The update side of a shell for tests: the updater comes from the test, events and restarts are recorded.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "update/updater.hpp"

namespace kestrune::testing {

// Equality compares both strings as text, so payloads {"a":1} and {"a": 1} count as different
// events even though they are the same JSON.
struct EmittedEvent {
  std::string event;
  std::string payload_json;
  bool operator==(const EmittedEvent&) const = default;
};

class FakeUpdateShell final : public update::UpdateShell {
public:
  using MakeUpdater = std::function<std::expected<std::unique_ptr<update::Updater>, std::string>()>;

  std::string_view current_version() const override { return "0.2.2"; }
  std::expected<std::unique_ptr<update::Updater>, std::string> obtain_updater() override {
    // The factory is copied under the lock and called after it is released, so it may itself use
    // this fake; the mutex is not recursive and would deadlock otherwise.
    MakeUpdater make;
    {
      std::lock_guard lock(mutex_);
      make = make_;
    }
    // Calling an empty std::function would throw, so a test that set no factory gets an error
    // result instead.
    if (!make) {
      return std::unexpected(std::string("no updater in this test"));
    }
    return make();
  }
  void emit_to_web_view(std::string event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::move(event), std::move(payload_json)});
  }
  void restart() override { ++restarts_; }

  // Affects later obtain_updater calls only; one already past its copy finishes with the old
  // factory.
  void set_updater(MakeUpdater make) {
    std::lock_guard lock(mutex_);
    make_ = std::move(make);
  }
  std::vector<EmittedEvent> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  void clear_emitted() {
    std::lock_guard lock(mutex_);
    emitted_.clear();
  }
  int restarts() const { return restarts_.load(); }

private:
  mutable std::mutex mutex_;
  MakeUpdater make_;
  std::vector<EmittedEvent> emitted_;
  std::atomic<int> restarts_{0};
};

}  // namespace kestrune::testing
