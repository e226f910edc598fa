// The one road of back-end events to the front end: an "alert" also raises a desktop notification, every event
// goes to the remote clients and to the web view. Safe to call from any thread; never fails towards the caller.
#pragma once

#include <functional>
#include <string>

#include <boost/json/value.hpp>

#include "app/application.hpp"

namespace kestrune::app {

using EventEmitter = std::function<void(std::string event, boost::json::value payload)>;

EventEmitter make_ui_emitter(const Application& app);

}  // namespace kestrune::app
