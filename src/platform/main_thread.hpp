// Work handed to the GLib main loop that runs on the main thread (the window's and web view's thread).
#pragma once

#include <functional>

namespace kestrune::platform {

// Queues the task on the main loop from any thread; it runs at the loop's next turn, never inside this call.
void run_on_main_thread(std::function<void()> task);
// Calls `on_readable` on the main loop whenever the descriptor can be read, for as long as the process runs.
void watch_readable(int fd, std::function<void()> on_readable);

}  // namespace kestrune::platform
