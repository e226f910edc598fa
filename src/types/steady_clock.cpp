#include "types/steady_clock.hpp"

#include <chrono>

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

const SteadyClock& system_steady_clock() {
  static const SystemSteadyClock clock;
  return clock;
}

}  // namespace kestrune::types
