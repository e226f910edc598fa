// The two date forms news sources write: RFC 2822 in RSS pubDate and RFC 3339 in Telegram's time elements.
// Both give milliseconds since the Unix epoch, UTC, with the offset applied; none for text that does not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune::news {

// "Tue, 03 Jun 2025 14:05:09 +0200": optional day name (matching the date), 1- or 2-digit day, English month
// abbreviation, 4-digit year (2 or 3 digits as the obsolete form), seconds optional, a numeric zone or one of
// UT, GMT, Z, the US zone names and the military letters (which count as +0000). Letter case is free.
std::optional<std::int64_t> parse_rfc2822_ms(std::string_view text);

// "2025-06-03T14:05:09.123+02:00": "T", "t" or a space between date and time, an optional fraction (cut to
// milliseconds), "Z", "z" or a signed hours:minutes offset.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace kestrune::news
