// Keeps secrets that ride in query strings out of error texts.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::types {

//! The URL with the value of every query parameter whose name looks like a credential ("key", "apikey",
//! "api_key", "token", "secret", "signature", "password", ...) replaced by "***".
std::string redact_url(std::string_view url);

//! The text with every occurrence of the URL replaced by its redacted form.
std::string redact_url_in(std::string_view text, std::string_view url);

}  // namespace kestrune::types
