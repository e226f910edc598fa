/*
 * Answers two commands without reading any state: one returns a fixed text, the other returns
 * nothing.
 */
#include "app/commands/builtin_commands.hpp"

namespace kestrune::app {

std::string ping() { return "pong"; }

void debug_poll() {}

}  // namespace kestrune::app
