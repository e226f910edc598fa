/*
 * Dates, stores and reads back the cached lists. A loader calls read_stored, then fresh_for, then
 * stored_list, and after a download store_list with the same day text. Reading and writing are
 * separate locked steps, with the download between them.
 */
#include "bt/universe/universe_cache.hpp"

#include <chrono>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "bt/db/locked_connection.hpp"
#include "bt/db/settings.hpp"

namespace kestrune::bt {

std::string utc_day(std::int64_t ms) {
  using namespace std::chrono;
  // floor rounds down before 1970 too: 86399999 gives 1970-01-01, 86400000 gives 1970-01-02 and -1
  // gives 1969-12-31.
  const year_month_day day{floor<days>(sys_time<milliseconds>{milliseconds{ms}})};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::expected<std::optional<boost::json::value>, std::string> read_stored(db::LockedConnection& db,
                                                                          std::string_view key) {
  return db.step([&](db::Connection& conn) { return db::get_setting(conn, key); });
}

bool fresh_for(const std::optional<boost::json::value>& stored, std::string_view today) {
  const auto* object = stored ? stored->if_object() : nullptr;
  const auto* date = object != nullptr ? object->if_contains("date") : nullptr;
  return date != nullptr && date->is_string() && date->get_string() == today;
}

const boost::json::value& stored_list(const boost::json::value& stored) {
  // Static, so that a reference can be returned when there is no list. Otherwise the reference
  // points into the argument, which must outlive it.
  static const boost::json::value none;
  const auto* object = stored.if_object();
  const auto* list = object != nullptr ? object->if_contains("list") : nullptr;
  return list != nullptr ? *list : none;
}

std::expected<void, std::string> store_list(db::LockedConnection& db, std::string_view key, std::string_view today,
                                            boost::json::array list) {
  const boost::json::value entry = boost::json::object{{"date", today}, {"list", std::move(list)}};
  return db.step([&](db::Connection& conn) { return db::set_setting(conn, key, entry); });
}

}  // namespace kestrune::bt
