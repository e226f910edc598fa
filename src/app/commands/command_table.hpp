// Every command of the front end whose body exists in this build; later areas add their rows here.
#pragma once

#include <span>

#include "dispatch/command.hpp"

namespace kestrune::app {

std::span<const dispatch::Command> command_table();

}  // namespace kestrune::app
