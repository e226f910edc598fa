// The update commands: a check for a newer release and the install of the one it found.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

namespace kestrune::dispatch {
class AppHandle;
}
namespace kestrune::update {
class Pending;
}

namespace kestrune::app {

boost::asio::awaitable<std::expected<boost::json::object, std::string>> update_check(
    dispatch::AppHandle& app, std::shared_ptr<update::Pending> pending);
// On success the program restarts and the call is never answered.
boost::asio::awaitable<std::expected<void, std::string>> update_install(dispatch::AppHandle& app,
                                                                        std::shared_ptr<update::Pending> pending);

}  // namespace kestrune::app
