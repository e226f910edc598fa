/*
 * Reduces a target to its path, dropping scheme, authority and query.
 */
#include "net/http_target.hpp"

namespace kestrune::net {

std::string target_path(std::string_view target) {
  if (const auto scheme_end = target.find("://"); scheme_end != std::string_view::npos && !target.starts_with("/")) {
    const auto path_start = target.find('/', scheme_end + 3);
    target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
  }
  return std::string(target.substr(0, target.find('?')));
}

}  // namespace kestrune::net
