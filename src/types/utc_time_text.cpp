#include "types/utc_time_text.hpp"

#include <chrono>

namespace kestrune::types {
namespace {

using namespace std::chrono;

// "YYYY-MM-DDTHH:MM:SS" has its fields at fixed places; a fraction and the offset follow.
constexpr std::size_t fixed_part = 19;

// The `count` decimal digits at `at`, or none.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) {
    return std::nullopt;
  }
  int value = 0;
  for (const char c : text.substr(at, count)) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

bool separators_hold(std::string_view text) {
  const char between = text[10];
  return text[4] == '-' && text[7] == '-' && (between == 'T' || between == 't' || between == ' ') &&
         text[13] == ':' && text[16] == ':';
}

// Tenths, hundredths or thousandths of a second from a ".ddd…" prefix of `rest`, which it consumes; digits past
// the third are cut off. Zero without a point; none for a point without a digit.
std::optional<int> take_fraction_ms(std::string_view& rest) {
  if (rest.empty() || rest.front() != '.') {
    return 0;
  }
  std::size_t end = 1;
  int millis = 0;
  int scale = 100;
  while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') {
    millis += (rest[end] - '0') * scale;
    scale /= 10;
    ++end;
  }
  if (end == 1) {
    return std::nullopt;
  }
  rest.remove_prefix(end);
  return millis;
}

// Minutes east of UTC: the whole rest is "Z", "z" or "+HH:MM" / "-HH:MM".
std::optional<int> offset_minutes(std::string_view rest) {
  if (rest == "Z" || rest == "z") {
    return 0;
  }
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') {
    return std::nullopt;
  }
  const auto hours = digits_at(rest, 1, 2);
  const auto mins = digits_at(rest, 4, 2);
  if (!hours || !mins || *hours > 23 || *mins > 59) {
    return std::nullopt;
  }
  return (*hours * 60 + *mins) * (rest[0] == '-' ? -1 : 1);
}

}  // namespace

std::optional<std::int64_t> parse_utc_ms(std::string_view text) {
  if (text.size() < fixed_part || !separators_hold(text)) {
    return std::nullopt;
  }
  const auto y = digits_at(text, 0, 4);
  const auto mo = digits_at(text, 5, 2);
  const auto d = digits_at(text, 8, 2);
  const auto h = digits_at(text, 11, 2);
  const auto mi = digits_at(text, 14, 2);
  const auto s = digits_at(text, 17, 2);
  auto rest = text.substr(fixed_part);
  const auto millis = take_fraction_ms(rest);
  const auto offset = offset_minutes(rest);
  if (!y || !mo || !d || !h || !mi || !s || !millis || !offset) {
    return std::nullopt;
  }
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) {
    return std::nullopt;
  }
  const auto instant = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - minutes{*offset};
  return duration_cast<milliseconds>(instant.time_since_epoch()).count() + *millis;
}

}  // namespace kestrune::types
