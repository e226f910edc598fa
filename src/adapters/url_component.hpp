// Texts that adapters place into a path or a query of a request URL go through here, so a symbol or
// parameter can never add a path segment, a parameter or a fragment of its own.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::adapters {

// Percent-encodes every byte outside A-Z, a-z, 0-9 and "-._~".
std::string url_component(std::string_view text);

}  // namespace kestrune::adapters
