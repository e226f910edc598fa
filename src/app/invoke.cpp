/*
 * Answers every command with a "not found" error that carries its name; the arguments are ignored.
 */
#include "app/invoke.hpp"

#include <fmt/format.h>

namespace kestrune::app {

InvokeHandler make_invoke_handler() {
  return [](std::string name, boost::json::value, platform::CommandResponder respond) {
    respond(std::unexpected(fmt::format("Command {} not found", name)));
  };
}

}  // namespace kestrune::app
