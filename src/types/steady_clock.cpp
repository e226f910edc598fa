#include "types/steady_clock.hpp"

#include <algorithm>

namespace kestrune::types {

namespace {

class SystemSteadyClock final : public SteadyClock {
public:
  std::int64_t now_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

std::chrono::milliseconds SteadyClock::real_wait(std::int64_t until_ms) const {
  return std::chrono::milliseconds(std::max<std::int64_t>(0, until_ms - now_ms()));
}

std::shared_ptr<void> SteadyClock::on_moved(std::function<void()> /*moved*/) const { return nullptr; }

const SteadyClock& system_steady_clock() {
  static const SystemSteadyClock clock;
  return clock;
}

// Calls run under the mutex, so a handle that goes away never meets its call still running.
struct ManualSteadyClock::Watchers {
  std::mutex mutex;
  std::vector<std::shared_ptr<std::function<void()>>> calls;
};

ManualSteadyClock::ManualSteadyClock() : watchers_(std::make_shared<Watchers>()) {}

void ManualSteadyClock::advance(std::int64_t ms) {
  now_.fetch_add(ms, std::memory_order_acq_rel);
  const std::lock_guard lock(watchers_->mutex);
  for (const auto& call : watchers_->calls) {
    (*call)();
  }
}

// Only a move wakes a waiter; the long wait is a backstop, not a time.
std::chrono::milliseconds ManualSteadyClock::real_wait(std::int64_t /*until_ms*/) const { return std::chrono::hours(1); }

std::shared_ptr<void> ManualSteadyClock::on_moved(std::function<void()> moved) const {
  // Owns the list too, so it may outlive the clock.
  struct Registration {
    Registration(std::shared_ptr<Watchers> watchers, std::function<void()> moved)
        : watchers(std::move(watchers)), call(std::make_shared<std::function<void()>>(std::move(moved))) {
      const std::lock_guard lock(this->watchers->mutex);
      this->watchers->calls.push_back(call);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() {
      const std::lock_guard lock(watchers->mutex);
      std::erase(watchers->calls, call);
    }
    std::shared_ptr<Watchers> watchers;
    std::shared_ptr<std::function<void()>> call;
  };
  return std::make_shared<Registration>(watchers_, std::move(moved));
}

}  // namespace kestrune::types
