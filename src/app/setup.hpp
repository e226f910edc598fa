// The set-up hook run once when the event loop starts, and the log lines of the event loop's run events.
#pragma once

#include <expected>
#include <string>

#include "app/application.hpp"
#include "platform/desktop_shell.hpp"

namespace kestrune::app {

// Chooses the data folder, carries out a scheduled wipe, opens the day's log and starts the background.
std::expected<void, std::string> setup_app(const Application& app);

void on_run_event(const platform::RunEvent& event);

}  // namespace kestrune::app
