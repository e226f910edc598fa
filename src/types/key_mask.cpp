/*
 * Replaces a key with a mask of fixed width, so the output's length does not follow the key's; the
 * short-key check also keeps the subtraction below from wrapping.
 */
#include "types/key_mask.hpp"

namespace kestrune::types {
namespace {

constexpr std::string_view mask_prefix = "****";
constexpr std::size_t mask_shown = 4;
constexpr std::size_t mask_hidden_up_to = 8;

}  // namespace

std::string mask_key(std::string_view key) {
  if (key.empty()) {
    return {};
  }
  if (key.size() <= mask_hidden_up_to) {
    return std::string(mask_prefix);
  }
  return std::string(mask_prefix) + std::string(key.substr(key.size() - mask_shown));
}

}  // namespace kestrune::types
