/*
 * Builds a request address by appending to one string in call order, with a flag that remembers
 * whether the query has begun.
 */
#include "adapters/rest_url.hpp"

#include <cassert>
#include <iterator>

#include <fmt/format.h>

#include "adapters/url_component.hpp"

namespace kestrune::adapters {

RestUrl::RestUrl(net::Endpoint endpoint, std::string_view path) : url_(net::endpoint_base(endpoint)) {
  url_ += path;
}

// The first member gets "?", later ones "&", as in "?symbol=X&limit=5".
void RestUrl::separate() {
  url_ += has_query_ ? '&' : '?';
  has_query_ = true;
}

RestUrl& RestUrl::path_text(std::string_view segment) {
  // After "?" a segment would land in the query; builds with NDEBUG drop this check.
  assert(!has_query_);
  url_ += url_component(segment);
  return *this;
}

RestUrl& RestUrl::text(std::string_view key, std::string_view value) {
  separate();
  url_ += key;
  url_ += '=';
  url_ += url_component(value);
  return *this;
}

RestUrl& RestUrl::number(std::string_view key, std::int64_t value) {
  separate();
  fmt::format_to(std::back_inserter(url_), "{}={}", key, value);
  return *this;
}

RestUrl& RestUrl::members(std::string_view written) {
  separate();
  url_ += written;
  return *this;
}

}  // namespace kestrune::adapters
