#include "remote/access_code.hpp"

#include <cstdlib>

#include <sodium.h>

namespace kestrune::remote {
namespace {

constexpr std::string_view code_alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

std::string new_access_token() {
  if (sodium_init() < 0) {
    std::abort();  // no secure random source: a guessable code must never be handed out
  }
  std::string code;
  code.reserve(access_code_length);
  for (std::size_t index = 0; index < access_code_length; ++index) {
    // randombytes_uniform rejects the biased draws itself.
    code.push_back(code_alphabet[randombytes_uniform(static_cast<std::uint32_t>(code_alphabet.size()))]);
  }
  return code;
}

bool access_code_matches(std::string_view given, std::string_view stored) {
  if (stored.size() < min_access_code_bytes || given.size() != stored.size()) {
    return false;
  }
  // Constant time over the whole length: no early exit at the first differing byte.
  return sodium_memcmp(given.data(), stored.data(), stored.size()) == 0;
}

}  // namespace kestrune::remote
