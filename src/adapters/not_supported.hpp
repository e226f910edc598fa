// The refusal of an operation a venue does not offer, the same text on every venue.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::adapters {

// "{subject}: not supported on this venue (TODO)", the subject naming the venue and the operation
// ("bitget klines", "mexc spot stream").
std::string not_supported_text(std::string_view subject);

}  // namespace kestrune::adapters
