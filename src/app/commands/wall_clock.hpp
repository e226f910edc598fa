// Wall-clock time for command bodies, as a service so that tests can set it.
#pragma once

#include <cstdint>

namespace kestrune::app {

class WallClock {
public:
  virtual ~WallClock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
};

class SystemWallClock final : public WallClock {
public:
  std::int64_t now_ms() const override;
};

}  // namespace kestrune::app
