// Bitunix answers every request, failed ones too, inside {"code", "msg", "data"}; only a code that is a
// non-zero integer marks a failure, so a text, a fraction or a code past the 64-bit range passes as success.
#pragma once

#include <expected>
#include <string>

#include <boost/json/value.hpp>

namespace kestrune::bt {

// "Bitunix error: {msg}", the member "msg" as compact JSON (null when missing), when `body` is an object whose
// "code" is a non-zero signed 64-bit integer; any other body passes.
std::expected<void, std::string> check_bitunix_envelope(const boost::json::value& body);

}  // namespace kestrune::bt
