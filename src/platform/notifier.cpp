/*
 * Shows desktop notifications by queueing a task for the main thread, so `show` returns before
 * libnotify is called and its caller never learns of a failure.
 */
#include "platform/notifier.hpp"

#include <libnotify/notify.h>

#include <utility>

#include "platform/main_thread.hpp"

namespace kestrune::platform {
namespace {

class DesktopNotifier final : public Notifier {
public:
  void show(std::string title, std::string body) override {
    // The task owns both strings, because the caller's may be gone when it runs.
    run_on_main_thread([title = std::move(title), body = std::move(body)] {
      NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
      GError* error = nullptr;
      if (!notify_notification_show(note, &error)) {
        g_clear_error(&error);
      }
      g_object_unref(note);
    });
  }
};

}  // namespace

std::shared_ptr<Notifier> make_desktop_notifier(std::string_view app_name) {
  if (!notify_is_initted()) {
    notify_init(std::string(app_name).c_str());
  }
  return std::make_shared<DesktopNotifier>();
}

}  // namespace kestrune::platform
