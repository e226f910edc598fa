/*
 * Joins a status code and its reason phrase into one text for messages.
 */
#include "bt/fetch_rules.hpp"

#include <fmt/format.h>

#include "net/http_status.hpp"

namespace kestrune::bt {

std::string status_text(int status) { return fmt::format("{} {}", status, net::reason_phrase(status)); }

}  // namespace kestrune::bt
