#include "platform/main_thread.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <deque>
#include <mutex>

namespace kestrune::platform {

namespace {

// Tasks cross to the main thread through a queue of our own, not as the idle source's data: GLib's main-loop lock
// is a futex that ThreadSanitizer cannot see, and this mutex is what orders a task's making before its run.
struct Handoff {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
};

Handoff& handoff() {
  static auto* const queue = new Handoff;  // never destroyed: a task still queued at exit is never run
  return *queue;
}

}  // namespace

void run_on_main_thread(std::function<void()> task) {
  {
    const std::lock_guard lock(handoff().mutex);
    handoff().tasks.push_back(std::move(task));
  }
  // One idle turn per task, each taking the oldest, keeps the order the tasks were queued in.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer) -> gboolean {
        std::function<void()> next;
        {
          const std::lock_guard lock(handoff().mutex);
          next = std::move(handoff().tasks.front());
          handoff().tasks.pop_front();
        }
        next();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void watch_readable(int fd, std::function<void()> on_readable) {
  auto* owned = new std::function<void()>(std::move(on_readable));
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_CONTINUE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kestrune::platform
