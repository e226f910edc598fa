/*
 * Fans one back-end event out to the desktop notifier, the remote clients and the web view, in
 * that order. The emitter holds its own copy of the three sinks, so it does not refer to the
 * Application after it is made. A sink that is unset is skipped, and one that throws a standard
 * exception does not keep the event from the next.
 */
#include "app/ui_emitter.hpp"

#include <exception>
#include <memory>

#include <fmt/format.h>

#include "types/json_write.hpp"

namespace kestrune::app {
namespace {

// Gives an empty string when the payload is no object, the key is absent or its value is not a
// string, so an odd alert still raises a notification.
std::string member_text(const boost::json::value& payload, std::string_view key) {
  const auto* object = payload.if_object();
  const auto* member = object ? object->if_contains(key) : nullptr;
  return member && member->is_string() ? std::string(member->as_string()) : std::string();
}

struct Sinks {
  std::shared_ptr<platform::Notifier> notifier;
  std::function<void(std::string, std::string)> web_view_emit;
  std::function<void(std::string_view, const boost::json::value&)> remote_broadcast;
};

void emit(const Sinks& sinks, std::string event, boost::json::value payload) {
  if (event == "alert" && sinks.notifier) {
    try {
      sinks.notifier->show(fmt::format("Alert \u00b7 {}", member_text(payload, "symbol")), member_text(payload, "msg"));
    } catch (const std::exception&) {
      // a notification that cannot be raised is dropped
    }
  }
  if (sinks.remote_broadcast) {
    try {
      sinks.remote_broadcast(event, payload);
    } catch (const std::exception&) {
      // remote clients miss this event; the web view still gets it
    }
  }
  // Stays last because it moves the event name away, which the steps above still read.
  if (sinks.web_view_emit) {
    try {
      sinks.web_view_emit(std::move(event), types::write_json(payload));
    } catch (const std::exception&) {
      // the page misses this event
    }
  }
}

}  // namespace

EventEmitter make_ui_emitter(const Application& app) {
  // Copies of the returned function share this one constant set of sinks.
  auto sinks = std::make_shared<const Sinks>(Sinks{app.notifier, app.web_view_emit, app.remote_broadcast});
  return [sinks](std::string event, boost::json::value payload) { emit(*sinks, std::move(event), std::move(payload)); };
}

}  // namespace kestrune::app
