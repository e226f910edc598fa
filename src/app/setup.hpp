// The set-up hook run once when the event loop starts, and the log lines of the event loop's run events.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/application.hpp"
#include "platform/desktop_shell.hpp"

namespace kestrune::app {

// Chooses the data folder and carries out a scheduled wipe of it.
std::expected<std::filesystem::path, std::string> prepare_data_dir(const Application& app);
// Opens the day's log in the data folder and starts the background.
std::expected<void, std::string> setup_app(const Application& app, const std::filesystem::path& data_dir);

void on_run_event(const platform::RunEvent& event);

}  // namespace kestrune::app
