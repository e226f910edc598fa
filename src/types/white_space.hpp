// Unicode White_Space at the ends of a text: names, tickers and numbers arrive with spaces of any script
// around them.
#pragma once

#include <string_view>

namespace kestrune::types {

// The text after its leading White_Space characters; bytes that are no UTF-8 stop the skip.
std::string_view skip_white_space(std::string_view text);
// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace kestrune::types
