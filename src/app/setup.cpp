/*
 * Readies the data folder, starts the background on it, and words the run events as log lines. The
 * folder that prepare_data_dir returns is the one setup_app takes, so a pending wipe is over
 * before the day's log is opened inside that folder.
 */
#include "app/setup.hpp"

#include "app/control_runtime.hpp"
#include "app/log/logging.hpp"
#include "log/log.hpp"
#include "wipe/data_dir.hpp"
#include "wipe/wipe.hpp"

namespace kestrune::app {
namespace {

constexpr std::string_view log_target = "kbw_lib";

}  // namespace

std::expected<std::filesystem::path, std::string> prepare_data_dir(const Application& app) {
  const auto folders = wipe::FolderContext::from_process(app.identifier);
  auto data_dir = wipe::resolve_data_dir(folders);
  if (!data_dir) {
    return std::unexpected(data_dir.error());
  }
  wipe::run_pending_wipe(*data_dir, folders.home);
  return data_dir;
}

std::expected<void, std::string> setup_app(const Application& app, const std::filesystem::path& data_dir) {
  // Comes before the line below, so that the day's file can take that line too.
  log::open_daily_log(data_dir);
  kestrune::log::info(log_target, "data folder: {} ({} version)", data_dir.string(), "release");
  return app.control->start(app, data_dir);
}

void on_run_event(const platform::RunEvent& event) {
  using Kind = platform::RunEventKind;
  switch (event.kind) {
    case Kind::exit_requested:
      // Tests whether a code is present, not its value: an exit with code 0 is logged as
      // "app.exit(0)", and a request without a code as the last window closing.
      if (event.exit_code) {
        kestrune::log::info(log_target, "exit requested: {}", fmt::format("app.exit({})", *event.exit_code));
      } else {
        kestrune::log::info(log_target, "exit requested: {}", "the last window was closed");
      }
      return;
    case Kind::exit: kestrune::log::info(log_target, "exit: shutting down"); return;
    case Kind::close_requested:
      kestrune::log::info(log_target, "window '{}': close requested (by the user or the system)", event.window);
      return;
    case Kind::destroyed: kestrune::log::info(log_target, "window '{}' destroyed", event.window); return;
  }
}

}  // namespace kestrune::app
