// This process's id as the operating system numbers it, to tell program instances apart.
#pragma once

#include <cstdint>

namespace kestrune::platform {

std::int64_t process_id();

}  // namespace kestrune::platform
