// The information line of a chart or history call that took long enough for the user to notice.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrune::commands {

inline constexpr std::string_view slow_call_target = "kbw_lib::ipc";
inline constexpr std::int64_t slow_call_ms = 500;

// "slow call: {name} {detail} took {elapsed} ms" at 500 ms or more, success or failure alike.
void log_slow_call(std::string_view name, std::string_view detail, std::int64_t elapsed_ms);

}  // namespace kestrune::commands
