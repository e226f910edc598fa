// The log target of the network layer: its records pass the day file's rules for the program's own targets.
#pragma once

#include <string_view>

namespace kestrune::net {

inline constexpr std::string_view net_target = "kbw_lib::net";

}  // namespace kestrune::net
