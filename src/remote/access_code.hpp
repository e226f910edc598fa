// The remote access code: how a new one is drawn and how a browser's code is checked against the stored one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::remote {

inline constexpr std::size_t access_code_length = 32;
// A stored code shorter than this is replaced at start-up, and never accepted at login.
inline constexpr std::size_t min_access_code_bytes = 24;

// 32 characters of [0-9a-z], each drawn uniformly from the system's secure random source.
std::string new_access_token();

// True only when `given` equals a usable `stored` code. Equal lengths are compared in time that does not
// depend on where the first difference lies; the code is never logged.
bool access_code_matches(std::string_view given, std::string_view stored);

}  // namespace kestrune::remote
