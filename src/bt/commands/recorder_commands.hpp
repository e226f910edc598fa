// The two commands that show and change the snapshot recorder.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "bt/recorder/recorder_info.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

// The stored configuration (bounded; the defaults when there is none that reads), the lock's status and the
// snapshot counts; a counting error is the answer.
std::expected<RecorderInfo, std::string> bt_recorder_get(AppState& state);

// Stores the normalised configuration, then starts the recorder when enabled or stops this process's when not,
// and answers as bt_recorder_get. A storing error is the answer, and nothing else happens then.
std::expected<RecorderInfo, std::string> bt_recorder_set(const boost::asio::any_io_executor& executor,
                                                         const std::shared_ptr<AppState>& state, RecCfg cfg);

}  // namespace kestrune::bt
