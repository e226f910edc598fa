// RFC 3339 date-times as Telegram's time elements and CoinGecko's dates write them, read into milliseconds since
// the Unix epoch, UTC, with the offset applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune::types {

// "2025-06-03T14:05:09.123+02:00": "T", "t" or a space between date and time, an optional fraction (cut to
// milliseconds), "Z", "z" or a signed hours:minutes offset. None for anything else: a bare date, trailing
// text, a day the calendar lacks (2023-02-29, month 13), hour 24 or second 60.
std::optional<std::int64_t> parse_utc_ms(std::string_view text);

}  // namespace kestrune::types
