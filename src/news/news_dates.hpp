// The date form of RSS pubDate, RFC 2822, read into milliseconds since the Unix epoch, UTC, with the offset
// applied; none for text that does not read. Telegram's RFC 3339 times read with types::parse_utc_ms.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune::news {

// "Tue, 03 Jun 2025 14:05:09 +0200": optional day name (matching the date), 1- or 2-digit day, English month
// abbreviation, 4-digit year (2 or 3 digits as the obsolete form), seconds optional, a numeric zone or one of
// UT, GMT, Z, the US zone names and the military letters (which count as +0000). Letter case is free.
std::optional<std::int64_t> parse_rfc2822_ms(std::string_view text);

}  // namespace kestrune::news
