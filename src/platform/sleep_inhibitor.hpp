// Keeps the computer from going to sleep while held: a logind "sleep" inhibitor lock taken over the system
// D-Bus. Dropping it releases the lock.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrune::platform {

class SleepInhibitor {
public:
  // Asks logind for the lock; fails with logind's or the bus's reason (no system bus, access denied).
  static std::expected<SleepInhibitor, std::string> acquire(std::string_view why);

  SleepInhibitor(SleepInhibitor&& other) noexcept;
  SleepInhibitor& operator=(SleepInhibitor&& other) noexcept;
  ~SleepInhibitor();

private:
  explicit SleepInhibitor(int lock_fd) : lock_fd_(lock_fd) {}
  int lock_fd_ = -1;  // logind holds the lock while this descriptor is open
};

}  // namespace kestrune::platform
