// The page's typings of a command table (web/src/transport/commands.gen.ts): each command's name with its
// argument keys and their types, and the type of its reply, so the front end's type check refuses a name or key
// the back end does not have and reads each reply as the back end writes it.
#pragma once

#include <span>
#include <string>

#include "dispatch/command.hpp"

namespace kestrune::dispatch {

// Commands sorted by name in both lists.
std::string command_typings(std::span<const Command> rows);

}  // namespace kestrune::dispatch
