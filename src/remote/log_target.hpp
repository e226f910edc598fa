// The log target of remote access: its records pass the day file's rules for the program's own targets.
#pragma once

#include <string_view>

namespace kestrune::remote {

inline constexpr std::string_view remote_target = "kbw_lib::remote";

}  // namespace kestrune::remote
