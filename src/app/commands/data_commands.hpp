// The data-folder commands: the page's view of the data folder and of older folders, and their deletion.
#pragma once

#include <expected>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace kestrune::dispatch {
class AppHandle;
}

namespace kestrune::app {

std::expected<boost::json::object, std::string> data_info(dispatch::AppHandle& app);
std::expected<boost::json::array, std::string> data_wipe_legacy(dispatch::AppHandle& app);
// On success the program restarts and the call is never answered.
std::expected<void, std::string> data_wipe_current(dispatch::AppHandle& app);

}  // namespace kestrune::app
