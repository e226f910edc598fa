/*
 * Decides by two linear scans: whole names first, then prefixes only when no name matched.
 */
#include "commands/managed_keys.hpp"

#include <algorithm>

namespace kestrune::commands {

bool is_managed_key(std::string_view key) {
  return std::ranges::find(managed_keys, key) != managed_keys.end() ||
         std::ranges::any_of(managed_prefixes, [&](std::string_view prefix) { return key.starts_with(prefix); });
}

}  // namespace kestrune::commands
