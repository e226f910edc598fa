// At most one snapshot recorder task per process, started at start-up when the stored configuration says so or
// by the command that switches it on.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "bt/state/app_state.hpp"

namespace kestrune::bt {

// Does nothing while this process's recorder runs (its stop flag is in the state). Otherwise opens the
// recorder's own connection (no task when that fails, and nothing is said) and spawns the loop on `executor`
// with a fresh stop flag.
void start_recorder(const boost::asio::any_io_executor& executor, const std::shared_ptr<AppState>& state);

// Once, after the state is built: starts the recorder when the stored configuration reads and is enabled.
void recorder_startup_check(const boost::asio::any_io_executor& executor, const std::shared_ptr<AppState>& state);

}  // namespace kestrune::bt
