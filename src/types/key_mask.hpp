// How a stored access key goes out to the page: never whole, only enough of it to be recognised.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::types {

// "" when unset, else "****" and the key's last 4 characters ("****" alone for a key of 8 or fewer).
std::string mask_key(std::string_view key);

}  // namespace kestrune::types
