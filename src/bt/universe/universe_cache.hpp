// The universe lists' daily cache: each list is kept in the replay database's settings as {"date", "list"}, the
// date the UTC day of its download, and is downloaded again only on a later day, or when it cannot be read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

inline constexpr std::string_view perps_cache_key = "perps_cache";
inline constexpr std::string_view majors_cache_key = "majors_cache";
inline constexpr std::string_view shitcoins_cache_key = "shitcoins_cache";

// "%Y-%m-%d" of the UTC day holding `ms`; a loader takes it once, for its freshness test and its write alike.
std::string utc_day(std::int64_t ms);

// The stored value, none when the key has no row; one locked settings read.
std::expected<std::optional<boost::json::value>, std::string> read_stored(db::LockedConnection& db,
                                                                          std::string_view key);

// An object whose "date" is the text `today`; anything else is stale.
bool fresh_for(const std::optional<boost::json::value>& stored, std::string_view today);

// The stored "list", JSON null when the value has none.
const boost::json::value& stored_list(const boost::json::value& stored);

// {"date": today, "list": list}; one locked settings write.
std::expected<void, std::string> store_list(db::LockedConnection& db, std::string_view key, std::string_view today,
                                            boost::json::array list);

}  // namespace kestrune::bt
