// The command road from the page: every call reaches one dispatcher with its name and JSON arguments, and is
// answered once through its responder, from any thread.
#pragma once

#include "platform/desktop_shell.hpp"

namespace kestrune::app {

using InvokeHandler = platform::CommandHandler;

// The dispatcher of the command table. No command is registered in this build yet, so every name is unknown.
InvokeHandler make_invoke_handler();

}  // namespace kestrune::app
