// The path of a request's target as the HTTP server routes it: the origin form ("/a?b") or the absolute form
// ("http://host/a?b") that a client speaking to a proxy sends, without the query. Percent escapes stay as sent.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::net {

std::string target_path(std::string_view target);

}  // namespace kestrune::net
