// The address of one REST request: an endpoint's base from the table, the path, then the query members in
// the order they are added. Text values are percent-encoded, so a symbol can never add a parameter of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/endpoints.hpp"

namespace kestrune::adapters {

class RestUrl {
public:
  RestUrl(net::Endpoint endpoint, std::string_view path);

  // A path segment appended before any query member, percent-encoded.
  RestUrl& path_text(std::string_view segment);
  // Keys are the caller's constants and go in as they are.
  RestUrl& text(std::string_view key, std::string_view value);
  RestUrl& number(std::string_view key, std::int64_t value);
  // Members the caller wrote from fixed keys and numbers only ("fromId=5").
  RestUrl& members(std::string_view written);

  const std::string& str() const& { return url_; }
  std::string str() && { return std::move(url_); }

private:
  void separate();

  std::string url_;
  bool has_query_ = false;
};

}  // namespace kestrune::adapters
