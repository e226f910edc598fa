/*
 * Puts the subject in front of the one fixed refusal text.
 */
#include "adapters/not_supported.hpp"

#include <fmt/format.h>

namespace kestrune::adapters {

std::string not_supported_text(std::string_view subject) {
  return fmt::format("{}: not supported on this venue (TODO)", subject);
}

}  // namespace kestrune::adapters
