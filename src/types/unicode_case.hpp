// Upper-casing by Unicode case mapping (ß becomes SS, é becomes É), for names typed or sent in any case.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::types {

// Bytes that are not UTF-8 become U+FFFD.
std::string unicode_upper(std::string_view text);

}  // namespace kestrune::types
