// Standard reason phrases of HTTP status codes; curl reports only the number.
#pragma once

#include <string_view>

namespace kestrune::net {

// The registered phrase ("Too Many Requests" for 429), or "<unknown status code>" when the code has none.
std::string_view reason_phrase(int status);

}  // namespace kestrune::net
