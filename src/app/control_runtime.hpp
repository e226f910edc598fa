// The one-time start of the background: the event emitter, then the services that exist in this build.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <boost/json/object.hpp>

#include "app/application.hpp"
#include "app/ui_emitter.hpp"

namespace kestrune::app {

// Called once by the set-up hook on the main thread; a second call starts nothing and succeeds.
std::expected<void, std::string> start_control_runtime(const Application& app, const std::filesystem::path& data_dir);

// The emitter built by start_control_runtime; empty before it ran.
EventEmitter control_emitter();

// The control interface for outside programs is not part of this build: it is never running.
boost::json::object control_status();

}  // namespace kestrune::app
