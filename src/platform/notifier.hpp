// Desktop notifications; callable from any thread, and a notification that cannot be shown is dropped.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrune::platform {

class Notifier {
public:
  virtual ~Notifier() = default;
  virtual void show(std::string title, std::string body) = 0;
};

// libnotify; the notification is sent from the GLib main loop of the main thread.
std::shared_ptr<Notifier> make_desktop_notifier(std::string_view app_name);

}  // namespace kestrune::platform
