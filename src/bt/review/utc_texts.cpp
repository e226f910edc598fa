/*
 * Turns Unix milliseconds into UTC calendar texts in three layouts, and into an hour of the day.
 * The public functions share utc_fields, which checks the range and splits the instant, so they
 * agree on rounding and on which instants are refused.
 */
#include "bt/review/utc_texts.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>

namespace kestrune::bt {
namespace {

struct UtcFields {
  int year;
  unsigned month;
  unsigned day;
  long hour;
  long minute;
  long second;
};

std::optional<UtcFields> utc_fields(std::int64_t ms) {
  using namespace std::chrono;
  // Bounds of years -32767 and 32767, checked first: the day count of anything further does not fit the calendar.
  constexpr std::int64_t first_ms = -1096193779200000;
  constexpr std::int64_t end_ms = 971890963200000;
  // The upper bound is exclusive: end_ms itself is already refused.
  if (ms < first_ms || ms >= end_ms) {
    return std::nullopt;
  }
  const sys_time<milliseconds> at{milliseconds{ms}};
  // Flooring to the day leaves a time of day that is not negative, even before 1970. For ms = -1
  // the day is 1969-12-31 and the remainder is 23:59:59.999, shown as 23:59:59.
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(at - day)};
  return UtcFields{static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                   static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                   static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count())};
}

}  // namespace

std::string utc_iso_seconds(std::int64_t ms) {
  const auto t = utc_fields(ms);
  // The year is padded to at least four characters, the minus sign included, so year -5 prints as
  // "-005" and years past 9999 take five digits.
  return t ? fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t->year, t->month, t->day, t->hour, t->minute,
                         t->second)
           : std::string();
}

std::string utc_minutes(std::int64_t ms) {
  const auto t = utc_fields(ms);
  return t ? fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t->year, t->month, t->day, t->hour, t->minute)
           : std::string();
}

std::string utc_file_stamp(std::int64_t ms) {
  const auto t = utc_fields(ms);
  return t ? fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t->year, t->month, t->day, t->hour, t->minute, t->second)
           : std::string();
}

// A result of 0 stands both for the midnight hour and for an instant out of range, and the caller
// cannot tell them apart.
int utc_hour(std::int64_t ms) {
  const auto t = utc_fields(ms);
  return t ? static_cast<int>(t->hour) : 0;
}

}  // namespace kestrune::bt
