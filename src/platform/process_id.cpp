/*
 * Returns the process id widened to a fixed 64-bit type.
 */
#include "platform/process_id.hpp"

#include <unistd.h>

namespace kestrune::platform {

std::int64_t process_id() {
  return static_cast<std::int64_t>(::getpid());
}

}  // namespace kestrune::platform
