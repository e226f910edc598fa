// The log target of the request limiter.
#pragma once

#include <spdlog/logger.h>

namespace kestrune::reliability {

//! The logger "kbw_lib::reliability::limiter"; it writes to the default logger's sinks.
spdlog::logger& limiter_log();

}  // namespace kestrune::reliability
