// The trainer's settings and the cached CoinGecko answers: JSON values stored as their compact text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json/value.hpp>

namespace kestrune::bt::db {

struct Connection;

// None when the key is absent; stored text that is not JSON answers the reader's error and stays.
std::expected<std::optional<boost::json::value>, std::string> get_setting(Connection& conn, std::string_view key);
// Compact JSON, object keys in ascending byte order.
std::expected<void, std::string> set_setting(Connection& conn, std::string_view key, const boost::json::value& value);
// Forgets the trader's own majors list; no row is no failure.
std::expected<void, std::string> delete_majors_override(Connection& conn);

struct CachedAnswer {
  std::int64_t fetched_ms = 0;
  boost::json::value value;
};
std::expected<std::optional<CachedAnswer>, std::string> cg_cache_get(Connection& conn, std::string_view key);
std::expected<void, std::string> cg_cache_put(Connection& conn, std::string_view key, std::int64_t fetched_ms,
                                              const boost::json::value& value);

}  // namespace kestrune::bt::db
