/*
 * Reads the system clock as whole milliseconds since the Unix epoch.
 */
#include "app/commands/wall_clock.hpp"

#include <chrono>

namespace kestrune::app {

std::int64_t SystemWallClock::now_ms() const {
  using namespace std::chrono;
  // The cast drops the fraction: 1,234,567 microseconds give 1234.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kestrune::app
