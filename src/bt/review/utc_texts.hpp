// UTC calendar texts of Unix-ms instants for the journal's exports: seconds and minutes floored, so an instant
// before 1970 floors towards the past. An instant past the calendar's years (-32767 to 32767) has no text.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::bt {

std::string utc_iso_seconds(std::int64_t ms);  // "2023-11-14T22:13:20Z", the CSV's time cells
std::string utc_minutes(std::int64_t ms);      // "2025-03-14 09:30", the review's times
std::string utc_file_stamp(std::int64_t ms);   // "20231114-221320", the exports' file names
// 0 to 23; 0 past the calendar's range.
int utc_hour(std::int64_t ms);

}  // namespace kestrune::bt
