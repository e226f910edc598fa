/*
 * Writes one information line at or above the threshold: 499 ms stays silent, 500 ms is logged.
 */
#include "commands/slow_call.hpp"

#include "log/log.hpp"

namespace kestrune::commands {

void log_slow_call(std::string_view name, std::string_view detail, std::int64_t elapsed_ms) {
  if (elapsed_ms >= slow_call_ms) {
    log::info(slow_call_target, "slow call: {} {} took {} ms", name, detail, elapsed_ms);
  }
}

}  // namespace kestrune::commands
