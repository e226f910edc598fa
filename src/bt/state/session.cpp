/*
 * Formats session cursors as text and session replies as JSON.
 */
#include "bt/state/session.hpp"

#include <chrono>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "types/time_units.hpp"

namespace kestrune::bt {

std::string utc_label(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds{ms}};
  // Floor, not truncation, so times before 1970 land on the right day: -1 ms reads 1969-12-31
  // 23:59.
  const auto day = floor<days>(at);
  const year_month_day date{day};
  if (!date.ok()) {
    return {};
  }
  const hh_mm_ss time{floor<minutes>(at - day)};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count());
}

std::string cursor_label(const Session& session, std::int64_t cursor_ms) {
  // The real time shows only when the session is not blind or has finished; earlier it would give
  // away the date.
  if (!session.blind || session.finished) {
    return utc_label(cursor_ms);
  }
  // Differences of a minute or less before the start still read "+0": the minute has not begun to count back.
  const auto diff = cursor_ms - session.start_ms;
  // Division truncates towards zero, so -59999 ms counts 0 minutes and reads "+", while -60000
  // counts 1 and reads "-". A difference of 1565 minutes splits into 1 day, 2 hours and 5 minutes.
  const bool before = diff <= -types::minute_ms;
  const std::uint64_t minutes =
      before ? static_cast<std::uint64_t>(-(diff / types::minute_ms)) : static_cast<std::uint64_t>(diff / types::minute_ms);
  return fmt::format("T{}{}d {:02}:{:02}", before ? '-' : '+', minutes / 1440, minutes % 1440 / 60, minutes % 60);
}

boost::json::value SessionInfo::to_value() const {
  boost::json::object out;
  out["id"] = id;
  // An absent symbol or start day is written as null, so the reply has the same five keys either
  // way.
  out["symbol"] = symbol ? boost::json::value(*symbol) : boost::json::value(nullptr);
  out["blind"] = blind;
  out["base_time_s"] = base_time_s ? boost::json::value(*base_time_s) : boost::json::value(nullptr);
  out["cursor_label"] = cursor_label;
  return out;
}

}  // namespace kestrune::bt
