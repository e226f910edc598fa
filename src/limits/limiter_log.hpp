// The log target of the request limiter.
#pragma once

#include <string_view>

namespace kestrune::limits {

inline constexpr std::string_view limiter_target = "kbw_lib::reliability::limiter";

}  // namespace kestrune::limits
