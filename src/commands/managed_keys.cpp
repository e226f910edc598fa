#include "commands/managed_keys.hpp"

#include <algorithm>

namespace kestrune::commands {

bool is_managed_key(std::string_view key) { return std::ranges::find(managed_keys, key) != managed_keys.end(); }

}  // namespace kestrune::commands
