#include "types/clock.hpp"

#include <chrono>
#include <stdexcept>

namespace kestrune::types {

std::int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) {
    throw std::runtime_error("system time before Unix epoch");
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::int64_t utc_now_ms() {
  return now_ms();
}

std::int64_t SystemClock::now_ms() const {
  return types::now_ms();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace kestrune::types
