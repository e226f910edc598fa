/*
 * Forwards the data-folder commands to the `wipe` functions, giving each the folder context taken
 * from the app handle.
 */
#include "app/commands/data_commands.hpp"

#include "dispatch/app_handle.hpp"
#include "wipe/legacy.hpp"
#include "wipe/wipe.hpp"

namespace kestrune::app {

std::expected<boost::json::object, std::string> data_info(dispatch::AppHandle& app) {
  return wipe::data_info(app.folder_context());
}

std::expected<boost::json::array, std::string> data_wipe_legacy(dispatch::AppHandle& app) {
  return wipe::data_wipe_legacy(app.folder_context());
}

std::expected<void, std::string> data_wipe_current(dispatch::AppHandle& app) {
  // The restart is passed as a callback, so `wipe` decides when it runs; it captures `app` by
  // reference, so `app` must still be alive then.
  return wipe::data_wipe_current(app.folder_context(), [&app] { app.restart(); });
}

}  // namespace kestrune::app
