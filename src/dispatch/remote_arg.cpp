/*
 * Formats two failure texts, one naming the argument and one for a view, each ending in the given
 * reason.
 */
#include "dispatch/remote_arg.hpp"

#include <fmt/format.h>

namespace kestrune::dispatch {

std::string bad_argument_text(std::string_view name, std::string_view reason) {
  return fmt::format("bad argument '{}': {}", name, reason);
}

std::string bad_view_text(std::string_view reason) { return fmt::format("bad view: {}", reason); }

}  // namespace kestrune::dispatch
