// The key that every update package must be signed with: base64 of a minisign public-key file, set when the
// program is built (KESTRUNE_UPDATE_PUBKEY). Empty in a build without one, which then cannot update itself.
#pragma once

#include <string_view>

namespace kestrune::update {

std::string_view built_in_update_key();

}  // namespace kestrune::update
