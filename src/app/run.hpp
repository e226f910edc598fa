// The process entry: logger, single-instance hand-over, application context, then the window's event loop
// (or, without a display or with --headless, a plain main loop without a window).
#pragma once

namespace kestrune::app {

// Returns the exit code when the event loop has ended; a scheduled restart starts the program again instead.
int run(int argc, char** argv);

}  // namespace kestrune::app
