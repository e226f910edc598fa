// Unicode case mapping (ß becomes SS, É becomes é), for names and texts typed or sent in any case.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::types {

// Bytes that are not UTF-8 become U+FFFD.
std::string unicode_upper(std::string_view text);
// The full lower-case mapping (İ becomes i and a combining dot); invalid bytes as above.
std::string unicode_lower(std::string_view text);

}  // namespace kestrune::types
