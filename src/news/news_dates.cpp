/*
 * Reads an RFC 2822 date, as RSS feeds carry it, into milliseconds since the Unix epoch. A Cursor
 * eats the text from left to right while parse_rfc2822_ms gathers the parts, to_instant checks
 * them against the calendar, and the zone's offset is taken off last. The reading is strict: a
 * missing part, a wrong weekday or text left after the zone gives none.
 */
#include "news/news_dates.hpp"

#include <array>
#include <chrono>

#include "net/ascii.hpp"

namespace kestrune::news {
namespace {

using namespace std::chrono;

// Lower case, because index_of lowers the word before comparing; the index plus one is the month's
// number.
constexpr std::array<std::string_view, 12> month_names{"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
// In the order of std::chrono::weekday's encoding, Sunday first.
constexpr std::array<std::string_view, 7> day_names{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

struct NamedZone {
  std::string_view name;
  int hours;
};
constexpr std::array<NamedZone, 11> named_zones{{{"ut", 0},
                                                 {"gmt", 0},
                                                 {"z", 0},
                                                 {"est", -5},
                                                 {"edt", -4},
                                                 {"cst", -6},
                                                 {"cdt", -5},
                                                 {"mst", -7},
                                                 {"mdt", -6},
                                                 {"pst", -8},
                                                 {"pdt", -7}}};

// A left-to-right reader over the text.
class Cursor {
public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return text_.empty(); }
  // The end of the text reads as '\0', so callers can compare the next character without a test
  // for the end.
  char peek() const { return text_.empty() ? '\0' : text_.front(); }
  bool take(char c) {
    if (peek() != c) {
      return false;
    }
    text_.remove_prefix(1);
    return true;
  }
  // Exactly `min` to `max` decimal digits.
  std::optional<int> digits(std::size_t min, std::size_t max) {
    std::size_t count = 0;
    int value = 0;
    // At most max digits are eaten: of "12345" with a max of 4 the 5 stays behind, and the
    // caller's demand for a space then fails.
    while (count < max && count < text_.size() && text_[count] >= '0' && text_[count] <= '9') {
      value = value * 10 + (text_[count] - '0');
      ++count;
    }
    // Too few digits consume nothing.
    if (count < min) {
      return std::nullopt;
    }
    text_.remove_prefix(count);
    return value;
  }
  std::string_view letters() {
    std::size_t count = 0;
    // Setting bit 0x20 folds upper case onto lower. The neighbours of the capitals, "@" and "[",
    // land just outside a to z, so only letters pass.
    while (count < text_.size() && ((text_[count] | 0x20) >= 'a' && (text_[count] | 0x20) <= 'z')) {
      ++count;
    }
    const auto word = text_.substr(0, count);
    text_.remove_prefix(count);
    return word;
  }
  bool spaces() {
    std::size_t count = 0;
    while (count < text_.size() && (text_[count] == ' ' || text_[count] == '\t')) {
      ++count;
    }
    text_.remove_prefix(count);
    return count > 0;
  }

private:
  std::string_view text_;
};

// The whole word must match, so "January" is not found, and neither is an empty word.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view word) {
  const auto lower = net::lower_ascii(word);
  for (std::size_t index = 0; index < N; ++index) {
    if (names[index] == lower) {
      return index;
    }
  }
  return std::nullopt;
}

struct Civil {
  int year, month, day, hour, minute, second;
};

std::optional<sys_seconds> to_instant(const Civil& civil) {
  const year_month_day date{year{civil.year}, month{static_cast<unsigned>(civil.month)},
                            day{static_cast<unsigned>(civil.day)}};
  // ok() refuses days such as 30 February. A second of 60 is let through for leap seconds and
  // carries over: 12:30:60 becomes 12:31:00. Negative parts cannot occur, as the cursor reads
  // digits only.
  if (!date.ok() || civil.hour > 23 || civil.minute > 59 || civil.second > 60) {
    return std::nullopt;
  }
  return sys_days{date} + hours{civil.hour} + minutes{civil.minute} + seconds{civil.second};
}

// The offset in minutes east of UTC.
std::optional<int> rfc2822_zone(Cursor& cursor) {
  const char sign = cursor.peek();
  if (sign == '+' || sign == '-') {
    cursor.take(sign);
    // The four digits are read as one number: "+0530" gives 530, so 5 hours and 30 minutes, 330 in
    // all; "-0530" gives -330. Minutes above 59 are refused.
    const auto hhmm = cursor.digits(4, 4);
    if (!hhmm || *hhmm % 100 > 59) {
      return std::nullopt;
    }
    const int minutes_east = (*hhmm / 100) * 60 + *hhmm % 100;
    return sign == '-' ? -minutes_east : minutes_east;
  }
  const auto word = net::lower_ascii(cursor.letters());
  for (const auto& zone : named_zones) {
    if (zone.name == word) {
      return zone.hours * 60;
    }
  }
  // The single-letter military zones count as UTC; "j" is not one of them.
  if (word.size() == 1 && word != "j") {
    return 0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_rfc2822_ms(std::string_view text) {
  Cursor cursor(net::trim_ascii(text));
  std::optional<std::size_t> day_name;
  // The weekday is optional, and a digit in front means it was left out. An empty text enters this
  // branch too and fails on the missing name.
  if (cursor.peek() < '0' || cursor.peek() > '9') {
    day_name = index_of(day_names, cursor.letters());
    cursor.spaces();
    if (!day_name || !cursor.take(',')) {
      return std::nullopt;
    }
    cursor.spaces();
  }
  Civil civil{};
  const auto day = cursor.digits(1, 2);
  const bool spaced = cursor.spaces();
  const auto month = index_of(month_names, cursor.letters());
  // The parts are tested together: a read that fails returns none or false, and the reads after it
  // cannot undo that.
  if (!day || !spaced || !month || !cursor.spaces()) {
    return std::nullopt;
  }
  const auto year_digits = cursor.digits(2, 4);
  if (!year_digits || !cursor.spaces()) {
    return std::nullopt;
  }
  civil.day = *day;
  civil.month = static_cast<int>(*month) + 1;
  civil.year = *year_digits;
  // 49 becomes 2049, 50 becomes 1950 and 103 becomes 2003; four-digit years from 1000 stay as
  // written.
  if (civil.year < 50) {
    civil.year += 2000;  // the obsolete two- and three-digit years
  } else if (civil.year < 1000) {
    civil.year += 1900;
  }
  const auto hour = cursor.digits(2, 2);
  const bool colon = cursor.take(':');
  const auto minute = cursor.digits(2, 2);
  if (!hour || !colon || !minute) {
    return std::nullopt;
  }
  civil.hour = *hour;
  civil.minute = *minute;
  // Seconds may be left out and then stay at the zero civil started with.
  if (cursor.take(':')) {
    const auto second = cursor.digits(2, 2);
    if (!second) {
      return std::nullopt;
    }
    civil.second = *second;
  }
  if (!cursor.spaces()) {
    return std::nullopt;
  }
  const auto offset = rfc2822_zone(cursor);
  cursor.spaces();
  const auto instant = to_instant(civil);
  if (!offset || !cursor.done() || !instant) {
    return std::nullopt;
  }
  // The weekday belongs to the date as written, so it is compared before the offset is applied:
  // "Tue, 05 Mar 2024 00:30:00 +0200" is still Monday in UTC.
  if (day_name && weekday{floor<days>(*instant)}.c_encoding() != *day_name) {
    return std::nullopt;
  }
  // Zones east of UTC are ahead of it, so the offset is subtracted: 00:30 at +0200 is 22:30 of the
  // day before. Dates before 1970 come out negative.
  return duration_cast<milliseconds>((*instant - minutes{*offset}).time_since_epoch()).count();
}

}  // namespace kestrune::news
