// The commands small enough to live beside the dispatcher: they touch nothing but their reply.
#pragma once

#include <string>

namespace kestrune::app {

// Lets the page and test clients check the command road end to end.
std::string ping();

// This version has nothing to report.
void debug_poll();

}  // namespace kestrune::app
